// The stand-in held to the real tool. Each case runs the same command lines through Debian's dfu-util
// against the emulated device and through the stand-in against its twin in the state file (same
// identity, alt settings, memory and fault), then compares what the program relies on: exit status, the
// listing lines, the upload file's bytes (or its absence), the percentages the program takes from the
// output, the error text with what the program reads from it, the flash and the option bytes afterwards,
// and a listing after the run.
#include "Patience.h"
#include "RealDfuBed.h"

#include <QDir>
#include <gmock/gmock.h>

namespace DfuRealTest {
namespace {

// One tool run, reduced to what the program reads from it. The defaulted `==` compares every
// field, so any difference fails the comparison.
struct Outcome {
    DfuRunResult::End end = DfuRunResult::End::notStarted;
    int exitCode = -1;
    QStringList listing;
    std::optional<QByteArray> file;
    std::vector<double> percentages;
    QStringList errors;
    // Filled by `DfuUtils::flashShortfall`; stays nullopt when that finds nothing.
    std::optional<QString> shortfall; // what a flash left unwritten, by the tool's own words

    bool operator==(const Outcome&) const = default;
};

// Lets gtest print an `Outcome` when a comparison fails; the upload file is shown by size only.
void PrintTo(const Outcome& o, std::ostream* out) {
    *out << "exit " << o.exitCode << " (end " << int(o.end) << "), listing ["
         << o.listing.join(" | ").toStdString() << "], file "
         << (o.file ? std::to_string(o.file->size()) + " bytes" : std::string("none")) << ", percentages [";
    for (double p : o.percentages)
        *out << p << ' ';
    *out << "], errors [" << o.errors.join(" | ").toStdString() << "], shortfall "
         << o.shortfall.value_or("none").toStdString();
}

// What the tool's runs show, in order, and how the device ends.
struct Record {
    // One entry per command in the case, in the order the commands ran.
    std::vector<Outcome> runs;
    QByteArray flash; // alt 0's memory afterwards
    // The option-byte area's memory after the runs.
    QByteArray optionBytes;
    // Device listing taken once after all commands have run.
    QStringList listingAfter;
};

struct FidelityCase {
    const char* name;
    // An empty list means no device at all; otherwise the first layout also sets the size of the
    // compared flash.
    std::vector<FlashLayout> alts; // none: no device on the bus
    std::vector<QStringList> commands;
    std::optional<Fault> fault = std::nullopt;
    // False makes both devices' string descriptors unreadable, which the listing cases compare.
    bool stringsReadable = true;
};
void PrintTo(const FidelityCase& c, std::ostream* out) {
    *out << c.name;
}

const QStringList listing = DfuUtils::listingArguments();

// Splits on spaces, so an argument cannot hold a space; file names go in as placeholders that
// `resolved` fills in after the split.
QStringList command(const QString& text) {
    return text.split(' ', Qt::SkipEmptyParts);
}

class DfuFidelity : public RealDfuTest, public testing::WithParamInterface<FidelityCase> {
protected:
    // Every input file is written once per test, so both tools read the same bytes.
    void SetUp() override {
        RealDfuTest::SetUp();
        QDir().mkpath(files.path() + "/real");
        QDir().mkpath(files.path() + "/standIn");
        const Bytes raw = randomBytes(3000, 21);
        writeFile(files.path() + "/block.bin", QByteArray(reinterpret_cast<const char*>(raw.data()), 3000));
        const Bytes image = randomBytes(20000, 22);
        const QByteArray dfuse =
            DfuTest::dfuseFile(flashBase, QByteArray(reinterpret_cast<const char*>(image.data()), 20000));
        writeFile(files.path() + "/image.dfu", dfuse);
        // Same file with only its last byte changed.
        writeFile(files.path() + "/badcrc.dfu", dfuse.chopped(1) + char(dfuse.back() ^ 0x55));
        // Files the program refuses before the tool sees them, for what the tool makes of them.
        DfuTest::DfuSeParts missingAlt;
        // Targets alt 9, while the devices in these cases have at most two alts.
        missingAlt.targets = {{9, {{flashBase, QByteArray(4096, char(0x11))}}}};
        writeFile(files.path() + "/missingalt.dfu", missingAlt.build());
        DfuTest::DfuSeParts noElements;
        noElements.targets = {{0, {{flashBase, QByteArray(4096, char(0x22))}}, std::nullopt, 0xFFFFFFFF}};
        writeFile(files.path() + "/leftover.dfu", noElements.build());
        DfuTest::DfuSeParts optionBytes;
        // One target for alt 1, covering the option-byte area.
        optionBytes.targets = {{1, {{optionBytesBase, QByteArray(optionBytesSize, char(0x33))}}}};
        writeFile(files.path() + "/optionbytes.dfu", optionBytes.build());
        const QByteArray flashImage(4096, char(0x44));
        DfuTest::DfuSeParts overlap;
        // Two 4096-byte elements, the second starting 0x800 (2048) bytes after the first, so they
        // share 2048 bytes.
        overlap.targets = {{0, {{flashBase + 0x20000, flashImage}, {flashBase + 0x20800, flashImage}}}};
        writeFile(files.path() + "/overlap.dfu", overlap.build());
        DfuTest::DfuSeParts overlapTargets;
        // The same 2048-byte overlap, split across two targets for alt 0.
        overlapTargets.targets = {{0, {{flashBase + 0x20000, flashImage}}},
                                  {0, {{flashBase + 0x20800, flashImage}}}};
        writeFile(files.path() + "/overlaptargets.dfu", overlapTargets.build());
        DfuTest::DfuSeParts pastTheEnd;
        // The second element starts 0x3F800 above `flashBase` and runs 4096 bytes, to `flashBase`
        // + 0x40800.
        pastTheEnd.targets = {{0, {{flashBase, flashImage}, {flashBase + 0x3F800, flashImage}}}};
        writeFile(files.path() + "/pasttheend.dfu", pastTheEnd.build());
    }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        // Opening for writing truncates, so rewriting a file replaces its old contents.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The command with its file names for one tool: every upload gets a fresh name.
    QStringList resolved(QStringList arguments, const QString& tool, int index) const {
        // The upload name includes the tool and the command index. Runs of the two tools, and
        // successive commands, never share or overwrite an upload, and an absent file stays
        // absent.
        for (QString& argument : arguments) {
            argument.replace("{upload}",
                             QStringLiteral("%1/%2/upload%3.bin").arg(files.path(), tool).arg(index));
            argument.replace("{bin}", files.path() + "/block.bin");
            argument.replace("{dfu}", files.path() + "/image.dfu");
            argument.replace("{badcrc}", files.path() + "/badcrc.dfu");
            argument.replace("{missingalt}", files.path() + "/missingalt.dfu");
            argument.replace("{leftover}", files.path() + "/leftover.dfu");
            // These files are named after their placeholder, so one loop covers all four.
            for (const char* name : {"optionbytes", "overlap", "overlaptargets", "pasttheend"})
                argument.replace(QStringLiteral("{%1}").arg(name), files.path() + "/" + name + ".dfu");
        }
        return arguments;
    }

    static Outcome outcomeOf(const DfuRunResult& run, const QStringList& arguments) {
        Outcome outcome;
        outcome.end = run.end;
        outcome.exitCode = run.exitCode;
        outcome.listing = DfuUtils::listingLines(run.standardOutput);
        // The percentages as the program takes them from the output. The tool draws its bar again when the
        // clock's second turns, with the same figure; a repeat moves nothing for the program and depends on
        // when the run happened, so repeats count once.
        DfuProgressScanner scanner;
        // For example, feeds of 10, 10, 20, 20 are kept as 10, 20.
        for (const double percent : scanner.feed(run.standardOutput))
            if (outcome.percentages.empty() || outcome.percentages.back() != percent)
                outcome.percentages.push_back(percent);
        // Blank lines are dropped so spacing differences in the error output do not count.
        for (const QByteArray& line : run.standardError.split('\n'))
            if (!line.trimmed().isEmpty())
                outcome.errors << QString::fromUtf8(line);
        outcome.shortfall = DfuUtils::flashShortfall(run);
        // The argument after -U is the upload path. If the file cannot be opened, `file` stays
        // nullopt, so a failed upload compares as no file.
        if (const qsizetype at = arguments.indexOf("-U"); at >= 0) {
            QFile file(arguments[at + 1]);
            if (file.open(QIODevice::ReadOnly))
                outcome.file = file.readAll();
        }
        return outcome;
    }

    Record runAll(const FidelityCase& c, const QString& tool) {
        Record record;
        // Commands run in order against the same device, so an earlier run's effect, such as a
        // fault, carries into later runs.
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            const QStringList arguments = resolved(c.commands[i], tool, int(i));
            // Each run is given up to 30 seconds.
            record.runs.push_back(outcomeOf(DfuUtils::run(arguments, TestSupport::patient(30s)), arguments));
        }
        // Taken with the tool currently in use, so each tool's listing shows its own device after
        // the runs.
        record.listingAfter = DfuUtils::listingLines(DfuUtils::listDevices().standardOutput);
        return record;
    }

    // Holds every input and upload file for one test.
    QTemporaryDir files;
};

TEST_P(DfuFidelity, TheStandInDoesWhatTheToolDoes) {
    const FidelityCase& c = GetParam();
    DeviceSetup setup;
    setup.stringsReadable = c.stringsReadable;
    Bytes memory;
    if (!c.alts.empty()) {
        setup.alts = c.alts;
        // The flash starts as random bytes the size of the first layout; the twin gets the same
        // bytes.
        memory = randomBytes(flashSize(c.alts.front()), 5);
    }

    // The real tool and the emulated device.
    if (!c.alts.empty()) {
        // Preloading and the fault come after plugging and before any run, so the first command
        // already meets them.
        plug(setup);
        device->preload(flashBase, memory);
        if (c.fault)
            device->inject(*c.fault);
    }
    Record real = runAll(c, "real");
    if (!c.alts.empty()) {
        auto text = [](const Bytes& bytes) {
            return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        };
        // Read straight from the emulated device, not through the tool, so the comparison does not
        // depend on either tool's upload.
        real.flash = text(device->memory(flashBase, std::uint32_t(memory.size())));
        real.optionBytes = text(device->memory(optionBytesBase, optionBytesSize));
    }

    // The stand-in and its twin of the device.
    bed.useTool(QStringLiteral(NOLVANE_DFU_STANDIN));
    DfuStandIn::State state;
    if (!c.alts.empty()) {
        DfuStandIn::Device twin;
        // `bcdDevice` as four lowercase hex digits: 0x0385 becomes "0385".
        twin.ver = QStringLiteral("%1").arg(setup.bcdDevice, 4, 16, QLatin1Char('0'));
        // The device number is the last component of the emulated device's bus node path.
        twin.devnum = QString::fromStdString(bus.node(busId)).section('/', -1).toUInt();
        // Matches the -p 1-5 that every command uses.
        twin.path = "1-5";
        twin.serial = QString::fromStdString(setup.serial);
        twin.altNames.clear();
        for (const FlashLayout& alt : c.alts)
            twin.altNames << QString::fromStdString(alt.interfaceName());
        twin.stringsReadable = c.stringsReadable;
        twin.memory.write(flashBase,
                          QByteArray(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size())));
        state.devices.push_back(twin);
    }
    if (c.fault) {
        DfuStandIn::Fault fault;
        fault.kind = c.fault->kind == Fault::Kind::stallRead      ? "stall"
                     : c.fault->kind == Fault::Kind::programError ? "program"
                                                                  : "unplug";
        fault.runs = 1;
        fault.address = c.fault->address;
        state.fault = fault;
    }
    bed.setState(state);
    Record standIn = runAll(c, "standIn");
    if (!c.alts.empty()) {
        const auto devices = bed.state().devices;
        // A device pulled out leaves the stand-in's state, so there is no memory to compare; the listing
        // after the run shows it gone.
        standIn.flash =
            devices.empty() ? real.flash : devices[0].memory.read(flashBase, std::uint32_t(memory.size()));
        standIn.optionBytes =
            devices.empty() ? real.optionBytes : devices[0].memory.read(optionBytesBase, optionBytesSize);
    }

    // A size mismatch stops the test before the loop reads past the shorter list.
    ASSERT_EQ(standIn.runs.size(), real.runs.size());
    for (std::size_t i = 0; i < real.runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(standIn.runs[i], real.runs[i]);
        // Each real run must end by exiting, not by the 30-second wait.
        EXPECT_EQ(real.runs[i].end, DfuRunResult::End::exited) << "the tool did not end by itself";
    }
    // Lines are joined into one string so a failure shows both listings whole.
    EXPECT_EQ(standIn.listingAfter.join('\n').toStdString(), real.listingAfter.join('\n').toStdString());
    EXPECT_TRUE(standIn.flash == real.flash) << "the flash differs afterwards";
    // Compared as hex, so a failure prints readable bytes.
    EXPECT_EQ(standIn.optionBytes.toHex().toStdString(), real.optionBytes.toHex().toStdString());
}

// Each case's name becomes its test name, so names must be unique and valid in a gtest name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DfuFidelity,
    testing::Values(
        FidelityCase{"ListingWithNoDevice", {}, {listing}},
        FidelityCase{"ListingOneAlt", {pages2K()}, {listing}},
        FidelityCase{"ListingTwoAlts", {pages2K(), optionBytes()}, {listing}},
        FidelityCase{"ListingUnreadableNames", {pages2K(), optionBytes()}, {listing}, std::nullopt, false},
        FidelityCase{"ReadWithoutAltOnTwoAlts",
                     {pages2K(), optionBytes()},
                     {command("-p 1-5 -s 0x08000000:4096 -U {upload}")}},
        FidelityCase{
            "Read", {pages2K(), optionBytes()}, {command("-p 1-5 -a 0 -s 0x0801F000:5000 -U {upload}")}},
        FidelityCase{
            "ReadOntoAnExistingFile", {pages2K()}, {command("-p 1-5 -a 0 -s 0x08000000:16 -U {bin}")}},
        FidelityCase{
            "WriteInto2KPages", {pages2K(), optionBytes()}, {command("-p 1-5 -a 0 -s 0x08000800 -D {bin}")}},
        FidelityCase{"WriteIntoA128KSector",
                     {sectors(), optionBytes()},
                     {command("-p 1-5 -a 0 -s 0x08070000 -D {bin}")}},
        FidelityCase{"Flash", {pages2K(), optionBytes()}, {command("-p 1-5 -D {dfu}")}},
        FidelityCase{"FlashWithABadSuffixCrc", {pages2K(), optionBytes()}, {command("-p 1-5 -D {badcrc}")}},
        FidelityCase{
            "FlashForAnAltTheDeviceLacks", {pages2K(), optionBytes()}, {command("-p 1-5 -D {missingalt}")}},
        FidelityCase{"FlashWithBytesLeftOver", {pages2K(), optionBytes()}, {command("-p 1-5 -D {leftover}")}},
        FidelityCase{"FlashTheOptionBytes", {pages2K(), optionBytes()}, {command("-p 1-5 -D {optionbytes}")}},
        FidelityCase{
            "FlashOverlappingElements", {pages2K(), optionBytes()}, {command("-p 1-5 -D {overlap}")}},
        FidelityCase{
            "FlashOverlappingTargets", {pages2K(), optionBytes()}, {command("-p 1-5 -D {overlaptargets}")}},
        FidelityCase{
            "FlashPastTheLayoutsEnd", {pages2K(), optionBytes()}, {command("-p 1-5 -D {pasttheend}")}},
        FidelityCase{"StalledRead",
                     {pages2K(), optionBytes()},
                     {command("-p 1-5 -a 0 -s 0x08000000:6144 -U {upload}"),
                      command("-p 1-5 -a 0 -s 0x08000000:6144 -U {upload}")},
                     Fault{Fault::Kind::stallRead, 0x08000800}},
        FidelityCase{
            "ProgrammingError",
            {pages2K(), optionBytes()},
            {command("-p 1-5 -a 0 -s 0x08000800 -D {bin}"), command("-p 1-5 -a 0 -s 0x08000800 -D {bin}")},
            Fault{Fault::Kind::programError, 0x08001000}},
        FidelityCase{"UnpluggedDuringARead",
                     {pages2K(), optionBytes()},
                     {command("-p 1-5 -a 0 -s 0x08000000:6144 -U {upload}")},
                     Fault{Fault::Kind::unplug, 0x08000800}},
        FidelityCase{"UnpluggedDuringAWrite",
                     {pages2K(), optionBytes()},
                     {command("-p 1-5 -a 0 -s 0x08000800 -D {bin}")},
                     Fault{Fault::Kind::unplug, 0x08001000}},
        FidelityCase{"UnpluggedDuringAFlash",
                     {pages2K(), optionBytes()},
                     {command("-p 1-5 -D {dfu}")},
                     Fault{Fault::Kind::unplug, 0x08001800}},
        FidelityCase{"ReadOutsideTheLayout",
                     {pages2K(), optionBytes()},
                     {command("-p 1-5 -a 0 -s 0x20000000:2048 -U {upload}")}},
        FidelityCase{
            "ReadPastTheLayoutsEnd", {pages2K()}, {command("-p 1-5 -a 0 -s 0x0803F800:4096 -U {upload}")}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace DfuRealTest
