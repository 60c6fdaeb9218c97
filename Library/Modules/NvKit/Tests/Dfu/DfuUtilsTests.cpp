#include "DfuTestBed.h"

#include <QFuture>
#include <QRandomGenerator>
#include <QThread>
#include <QtConcurrent>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <tuple>
#include <unistd.h>

using namespace NvKit;
using namespace DfuTest;
using DfuStandIn::Device;
using DfuStandIn::Fault;
using testing::ElementsAre;

namespace {

// The version line that begins the tool's banner, and the blank line after it.
const QByteArray banner = "dfu-util 0.11\n\n";

QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    for (auto& b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

Plinthkit::Bytes toBytes(const QByteArray& data) {
    return Plinthkit::Bytes(data.begin(), data.end());
}

TEST(DfuUtilsListing, ListsEveryAltLineAndDevicesAppearingLater) {
    DfuTestBed bed;

    // With no device the tool prints only its banner and still succeeds.
    DfuRunResult empty = DfuUtils::listDevices();
    EXPECT_TRUE(empty.succeeded());
    EXPECT_TRUE(empty.standardOutput.startsWith(banner));
    EXPECT_TRUE(DfuUtils::listingLines(empty.standardOutput).isEmpty());

    Device first;
    first.altNames = {"@Internal Flash  /0x08000000/064*0002Kg", "@Default alt salt"};
    Device later;
    later.path = "1-4.2";
    later.devnum = 7;
    later.serial = "ABC123";
    later.fromListing = 2; // not in the next listing, only in the one after it
    bed.addDevice(first);
    bed.addDevice(later);

    // The tool shows a device's alt settings last first.
    const QStringList once = DfuUtils::listingLines(DfuUtils::listDevices().standardOutput);
    ASSERT_EQ(once.size(), 2);
    EXPECT_EQ(once[0], "Found DFU: [0483:df11] ver=0d87, devnum=12, cfg=1, intf=0, path=\"20-2\", alt=1, "
                       "name=\"@Default alt salt\", serial=\"205F32753436\"");

    const QStringList twice = DfuUtils::listingLines(DfuUtils::listDevices().standardOutput);
    ASSERT_EQ(twice.size(), 3);
    EXPECT_TRUE(twice[2].contains("path=\"1-4.2\""));

    for (const auto& run : bed.state().runs)
        EXPECT_THAT(run.arguments, ElementsAre("-l", "-d", "0483:df11"));
}

TEST(DfuUtilsListing, PatternTakesTheToolsOwnFields) {
    struct Case {
        QString line;
        bool matches;
        QString path;
        QString devnum;
    };
    const Case cases[] = {
        {R"(Found DFU: [0483:df11] ver=0d87, devnum=12, cfg=1, intf=0, path="20-2", alt=0, name="@Internal Flash", serial="205F32753436")",
         true, "20-2", "12"},
        {R"(found dfu: [0483:DF11] ver=2200, devnum=3, cfg=1, intf=0, path="1-4.2", alt=1, name="x", serial="A1")",
         true, "1-4.2", "3"},
        // A name that imitates the fields does not replace the real ones.
        {R"(Found DFU: [0483:df11] ver=0d87, devnum=12, cfg=1, intf=0, path="20-2", alt=0, name="devnum=99 path="9-9" alt", serial="S1")",
         true, "20-2", "12"},
        {R"(Found DFU: [0483:df11] ver=0d87, devnum=12, cfg=1, intf=0, path="20-2", alt=0, name="x")",
         false,
         {},
         {}},
        {R"(Found DFU: [0483:5750] ver=0d87, devnum=12, cfg=1, intf=0, path="20-2", alt=0, name="x", serial="S")",
         false,
         {},
         {}},
        {R"(Found DFU: [0483:df11] ver=0d87, devnum=12, cfg=1, intf=0, path="", alt=0, name="x", serial="S")",
         false,
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto match = DfuUtils::listingPattern().match(c.line);
        EXPECT_EQ(match.hasMatch(), c.matches) << c.line.toStdString();
        if (c.matches) {
            EXPECT_EQ(match.captured("path"), c.path);
            EXPECT_EQ(match.captured("devnum"), c.devnum);
        }
    }
}

TEST(DfuUtilsTransfer, WritesAndReadsBackWithTheExactCommandLines) {
    DfuTestBed bed;
    bed.addDevice(Device{});
    const QByteArray data = randomBytes(4096);

    // Two whole pages of 2 KiB: the write goes out as it is, after the listing that gives the layout.
    ASSERT_TRUE(DfuUtils::writeDataToDevice(0x0801F000, "20-2", toBytes(data)));
    const auto back = DfuUtils::readDataFromDevice(0x0801F000, 4096, "20-2");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, toBytes(data));
    EXPECT_EQ(bed.state().devices[0].memory.read(0x0801F000, 4096), data);

    const auto runs = bed.state().runs;
    ASSERT_EQ(runs.size(), 3);
    EXPECT_THAT(runs[0].arguments, ElementsAre("-l", "-d", "0483:df11"));
    EXPECT_THAT(runs[1].arguments.mid(0, 7), ElementsAre("-p", "20-2", "-a", "0", "-s", "0x0801F000", "-D"));
    EXPECT_THAT(runs[2].arguments.mid(0, 7),
                ElementsAre("-p", "20-2", "-a", "0", "-s", "0x0801F000:4096", "-U"));
    EXPECT_TRUE(runs[2].arguments[7].startsWith(bed.workPath() + "/"));
    EXPECT_NE(runs[1].arguments[7], runs[2].arguments[7]);
    EXPECT_TRUE(bed.strayWorkFiles().isEmpty()) << bed.strayWorkFiles().join(' ').toStdString();

    EXPECT_EQ(DfuUtils::readAddressArgument(0xFFFFFFFF, 2048), "0xFFFFFFFF:2048");
}

// The tool erases whole pages; a block that does not fill them carries the rest of them as they were.
TEST(DfuUtilsTransfer, AWriteChangesOnlyItsBlockWhateverThePagesAround) {
    struct Case {
        const char* name;
        QString layout;
        std::uint32_t address;
        int length;
        QStringList reads; // the read runs' address arguments
    };
    const Case cases[] = {
        {"the end of a page",
         "@Internal Flash  /0x08000000/128*0002Kg",
         0x08000800,
         3000,
         {"0x08000800:4096"}},
        {"inside one sector",
         "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
         0x08070000,
         2048,
         {"0x08060000:131072"}},
        {"across two groups",
         "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
         0x0800F000,
         8192,
         {"0x0800C000:81920"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DfuTestBed bed;
        Device device;
        device.altNames = {c.layout, "@Option Bytes  /0x1FFFC000/01*016 e"};
        const QByteArray before(0x00100000, char(0x5A));
        device.memory.write(0x08000000, before);
        bed.addDevice(device);
        const QByteArray block = randomBytes(c.length);

        ASSERT_TRUE(DfuUtils::writeDataToDevice(c.address, "20-2", toBytes(block)));
        QByteArray expected = before;
        expected.replace(qsizetype(c.address - 0x08000000), block.size(), block);
        EXPECT_TRUE(bed.state().devices[0].memory.read(0x08000000, 0x00100000) == expected);
        QStringList reads;
        for (const auto& run : bed.state().runs)
            if (run.arguments.contains("-U"))
                reads << run.arguments[5];
        EXPECT_EQ(reads, c.reads);
    }
}

// Without the pages around the block, the tool's whole-page erase could take bytes beside it: the write
// is not made at all.
TEST(DfuUtilsTransfer, AWriteWhosePagesAreNotKnownWritesNothing) {
    struct Case {
        const char* name;
        QString layout;
        std::optional<Fault> fault;
        std::uint32_t address;
        QString said;
    };
    const QString pages = "@Internal Flash  /0x08000000/128*0002Kg";
    const Case cases[] = {
        {"the listing fails", pages, Fault{"exit", "list", 74, -1, -1, 0}, 0x08000100,
         "the device's flash layout could not be listed: dfu-util ended with exit status 74"},
        {"alt 0's name states no layout", "@Internal Flash", std::nullopt, 0x08000100,
         "the listing shows no flash layout for alt 0 of the device at 20-2"},
        {"the block lies outside the layout", pages, std::nullopt, 0x08040000,
         "the 16 bytes at 0x08040000 do not lie in the device's flash layout"},
        {"the pages around cannot be read", pages, Fault{"exit", "upload", 74, 50, -1, 0}, 0x08000100,
         "dfu-util ended with exit status 74"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DfuTestBed bed;
        Device device;
        device.altNames = {c.layout, "@Option Bytes  /0x1FFFC000/01*016 e"};
        device.memory.write(0x08000000, QByteArray(0x00100000, char(0x5A)));
        bed.addDevice(device);
        if (c.fault)
            bed.setFault(*c.fault);

        QString why;
        EXPECT_FALSE(DfuUtils::writeDataToDevice(c.address, "20-2", toBytes(randomBytes(16)), &why));
        EXPECT_TRUE(why.startsWith(c.said)) << why.toStdString();
        for (const auto& run : bed.state().runs)
            EXPECT_FALSE(run.arguments.contains("-D"));
        EXPECT_EQ(bed.state().devices[0].memory.read(0x08000000, 0x00100000),
                  QByteArray(0x00100000, char(0x5A)));
        EXPECT_TRUE(bed.strayWorkFiles().isEmpty()) << bed.strayWorkFiles().join(' ').toStdString();
    }
}

TEST(DfuUtilsTransfer, TheLayoutIsAlt0sOfTheDevicesOwnPath) {
    const QByteArray listing =
        "dfu-util 0.11\n\n"
        R"(Found DFU: [0483:df11] ver=0d87, devnum=3, cfg=1, intf=0, path="1-4", alt=0, name="@Internal Flash  /0x08000000/04*016Kg", serial="A")"
        "\n"
        R"(Found DFU: [0483:df11] ver=0d87, devnum=1, cfg=1, intf=0, path="1-5", alt=1, name="@Option Bytes  /0x1FFFC000/01*016 e", serial="B")"
        "\n"
        R"(Found DFU: [0483:df11] ver=0d87, devnum=1, cfg=1, intf=0, path="1-5", alt=0, name="@Internal Flash  /0x08000000/128*0002Kg", serial="B")"
        "\n";
    const auto layout = DfuUtils::internalFlashLayout(listing, "1-5");
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->pageAt(0x08001234)->size, 2048u);
    EXPECT_EQ(DfuUtils::internalFlashLayout(listing, "1-4")->pageAt(0x08001234)->size, 16384u);
    EXPECT_FALSE(DfuUtils::internalFlashLayout(listing, "1-6").has_value());
}

TEST(DfuMemoryLayoutNames, GiveThePagesTheyState) {
    struct Case {
        QString name;
        std::uint32_t address;
        std::uint64_t length;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> span;
    };
    const QString sectors = "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg";
    const Case cases[] = {
        {sectors, 0x08000000, 1, std::pair{0x08000000u, 0x4000u}},
        {sectors, 0x08004000, 0x4000, std::pair{0x08004000u, 0x4000u}},
        {sectors, 0x080FFFFF, 1, std::pair{0x080E0000u, 0x20000u}},
        {sectors, 0x080FFFFF, 2, std::nullopt}, // past the end
        {sectors, 0x07FFFFFF, 2, std::nullopt},
        {"@Flash/0x08000000/02*001Ka/0x08010000/01*512 e", 0x08010100, 16, std::pair{0x08010000u, 512u}},
        {"@Flash/0x08000000/02*001Ka/0x08010000/01*512 e", 0x08000400, 0x1000, std::nullopt}, // a gap
        {"@Flash/0x08000000/1*1Mg", 0x08012345, 1, std::pair{0x08000000u, 0x100000u}},
        {"@Flash/0xFFFFF000/01*004Kg", 0xFFFFFFFF, 1, std::pair{0xFFFFF000u, 0x1000u}},
        {sectors, 0x08000000, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto layout = DfuMemoryLayout::fromName(c.name);
        ASSERT_TRUE(layout.has_value()) << c.name.toStdString();
        const auto span = layout->pagesTouched(c.address, c.length);
        EXPECT_EQ(span ? std::optional(std::pair{span->start, span->length}) : std::nullopt, c.span)
            << c.name.toStdString() << " " << std::hex << c.address;
    }
    for (const char* bad :
         {"UNKNOWN", "@Internal Flash", "@Flash/0x08000000/04*016Kx", "@Flash/0x08000000/04*016Z",
          "@Flash/0x08000000/04*", "@Flash/0x08000000/2*4096Mg", "@Flash/0xFFFFF000/02*004Kg",
          "@Flash/0x08000000/04*016Kg,", "@Flash/0x1FFFFFFFF/01*016Kg"})
        EXPECT_FALSE(DfuMemoryLayout::fromName(bad).has_value()) << bad;
}

// The access letter after each group is 'a' plus its bits less one: readable 1, erasable 2, writable 4.
TEST(DfuMemoryLayoutNames, SayWhichBlocksAreWritable) {
    const auto layout =
        DfuMemoryLayout::fromName("@Flash/0x08000000/02*001Ka,01*001Kb,01*001Kd,01*001Ke,01*001Kf,01*001Kg");
    ASSERT_TRUE(layout.has_value());
    const std::tuple<std::uint32_t, std::uint64_t, bool> cases[] = {
        {0x08000000, 2048, false}, // a: read-only
        {0x08000800, 1, false},    // b: erasable only
        {0x08000C00, 1024, true},  // d
        {0x08001000, 1024, true},  // e
        {0x08001400, 1024, true},  // f
        {0x08001800, 1024, true},  // g
        {0x08000C00, 4096, true},  // d to g
        {0x08000BFF, 2, false},    // reaches back into b
        {0x08001800, 1025, false}, // past the end
        {0x08001800, 0, false},    // writes nothing, so lies nowhere
    };
    for (const auto& [address, length, writable] : cases)
        EXPECT_EQ(layout->writable(address, length), writable) << std::hex << address << " " << length;
}

TEST(DfuUtilsFlash, ReportsEachPhasesPercentagesInOrder) {
    DfuTestBed bed;
    bed.addDevice(Device{});
    auto s = bed.state();
    s.stepDelayMs = 5; // a pace at which each progress line comes as a chunk of its own
    bed.setState(s);
    const QByteArray firmware = randomBytes(20000);
    ASSERT_TRUE(bed.writeFirmware(dfuseFile(0x08000000, firmware)));

    std::vector<double> seen;
    EXPECT_TRUE(DfuUtils::flash("20-2", bed.firmwarePath(), [&](double p) { seen.push_back(p); }));
    EXPECT_EQ(bed.state().devices[0].memory.read(0x08000000, 20000), firmware);
    // The listing that shows the device's alt settings, then the flash.
    const auto runs = bed.state().runs;
    ASSERT_EQ(runs.size(), 2);
    EXPECT_THAT(runs[0].arguments, ElementsAre("-l", "-d", "0483:df11"));
    EXPECT_THAT(runs[1].arguments, ElementsAre("-p", "20-2", "-D", bed.firmwarePath()));

    // Erase 0..100, then Download 0..100: two rising runs of whole percentages.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), 0.0);
    const auto restart =
        std::adjacent_find(seen.begin(), seen.end(), [](double a, double b) { return b < a; });
    ASSERT_NE(restart, seen.end());
    EXPECT_TRUE(std::is_sorted(restart + 1, seen.end()));
    for (double p : seen)
        EXPECT_TRUE(p >= 0 && p <= 100 && p == std::floor(p)) << p;
}

TEST(DfuUtilsFlash, ProgressIsTheFirstPercentageOfAChunk) {
    const std::pair<QByteArray, std::optional<double>> cases[] = {
        {"\rDownload\t[===========              ]  45%        12288 bytes", 45.0},
        {"12.5% then 13%", 12.5},
        {"\rErase   \t[                         ]   0%            0 bytes", 0.0},
        {"Device returned transfer size 2048\n", std::nullopt},
        {"% .% 100 \xff\xfe", std::nullopt},
    };
    for (const auto& [chunk, expected] : cases)
        EXPECT_EQ(DfuUtils::progressIn(chunk), expected) << chunk.toStdString();
}

// However the reads cut or join the tool's bar updates, each one reports its first percentage once.
TEST(DfuUtilsFlash, EachBarUpdateCountsOnceHoweverTheReadsCutTheOutput) {
    const QByteArray output = "Erasing\rErase   \t[      ]   0%            0 bytes"
                              "\rErase   \t[======] 100%         2048 bytes\nDownloading\n"
                              "\rDownload\t[==    ]  45%        12288 bytes"
                              "\rDownload\t[===   ] 12.5% then 13%"
                              "\rDownload\t[======] 100%        20000 bytes\nDownload done.\n";
    const std::vector<double> expected{0, 100, 45, 12.5, 100};
    auto scan = [](const std::vector<QByteArray>& chunks) {
        DfuProgressScanner scanner;
        std::vector<double> seen;
        for (const QByteArray& chunk : chunks)
            for (double p : scanner.feed(chunk))
                seen.push_back(p);
        return seen;
    };
    EXPECT_EQ(scan({output}), expected) << "one read";
    std::vector<QByteArray> bytes;
    for (char c : output)
        bytes.push_back(QByteArray(1, c));
    EXPECT_EQ(scan(bytes), expected) << "a byte at a time";
    for (qsizetype cut = 1; cut < output.size(); ++cut)
        EXPECT_EQ(scan({output.left(cut), output.mid(cut)}), expected) << "cut at " << cut;
}

// Every way a run can go wrong fails the read, the write and the flash alike, says how the tool ended, and
// leaves no tool running and no temporary file behind.
TEST(DfuUtilsFailures, EveryFailedRunFailsTheOperation) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        QString said;
        QString path = "20-2";
        DfuRunResult::End end = DfuRunResult::End::exited;
    };
    const Case cases[] = {
        {"exit code", Fault{"exit", "any", 74, 50, -1}, "dfu-util ended with exit status 74"},
        {"exit after the device reset away", Fault{"exit", "any", 1, 100, -1},
         "dfu-util ended with exit status 1"},
        {"crash", Fault{"crash", "any", -1, 40, -1}, "dfu-util crashed", "20-2", DfuRunResult::End::crashed},
        {"hang", Fault{"hang", "any", -1, 10, -1}, "dfu-util did not end within its time-out", "20-2",
         DfuRunResult::End::timedOut},
        {"vanish", Fault{"vanish", "any", -1, 30, -1}, "dfu-util ended with exit status 74"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DfuTestBed bed;
        // Only the hung tool waits for our time-out; the others must end on their own well before it.
        std::optional<Plinthkit::Override<DfuUtilsSettings>> shortRun;
        if (c.end == DfuRunResult::End::timedOut)
            shortRun.emplace(DfuUtils::settings(), DfuUtilsSettings{400ms, 400ms, 400ms});
        bed.addDevice(Device{});
        if (c.fault)
            bed.setFault(*c.fault);
        const QString file = bed.firmwarePath();
        ASSERT_TRUE(bed.writeFirmware(dfuseFile(0x08000000, randomBytes(8192))));

        // The write and the flash list the device first: a fault of every run fails that listing.
        QString why;
        EXPECT_FALSE(DfuUtils::readDataFromDevice(0x0801F000, 8192, c.path, &why).has_value());
        EXPECT_TRUE(why.startsWith(c.said)) << why.toStdString();
        if (c.fault && c.fault->kind == "vanish")
            bed.addDevice(Device{});
        why.clear();
        EXPECT_FALSE(DfuUtils::writeDataToDevice(0x0801F000, c.path, toBytes(randomBytes(8192)), &why));
        EXPECT_TRUE(why.contains(c.said)) << why.toStdString();
        if (c.fault && c.fault->kind == "vanish")
            bed.addDevice(Device{});
        why.clear();
        EXPECT_FALSE(DfuUtils::flash(c.path, file, {}, &why));
        EXPECT_TRUE(why.contains(c.said)) << why.toStdString();
        EXPECT_TRUE(bed.allRunsEnded());
        EXPECT_TRUE(bed.strayWorkFiles().isEmpty()) << bed.strayWorkFiles().join(' ').toStdString();
    }

    // A device the tool does not find: the read is the tool's to refuse, the write and the flash find it
    // missing from the listing and run nothing more.
    DfuTestBed bed;
    bed.addDevice(Device{});
    ASSERT_TRUE(bed.writeFirmware(dfuseFile(0x08000000, randomBytes(8192))));
    QString why;
    EXPECT_FALSE(DfuUtils::readDataFromDevice(0x0801F000, 8192, "9-9", &why).has_value());
    EXPECT_EQ(why, "dfu-util ended with exit status 74: dfu-util: No DFU capable USB device available");
    EXPECT_FALSE(DfuUtils::writeDataToDevice(0x0801F000, "9-9", toBytes(randomBytes(8192)), &why));
    EXPECT_EQ(why, "the listing shows no flash layout for alt 0 of the device at 9-9");
    EXPECT_FALSE(DfuUtils::flash("9-9", bed.firmwarePath(), {}, &why));
    EXPECT_EQ(why, "the listing shows no flash layout for alt 0 of the device at 9-9");
    EXPECT_EQ(bed.state().runs.size(), 3);
    EXPECT_TRUE(bed.strayWorkFiles().isEmpty()) << bed.strayWorkFiles().join(' ').toStdString();
}

TEST(DfuUtilsFailures, GarbageOutputAndAMissingUploadGiveNoData) {
    DfuTestBed bed;
    bed.addDevice(Device{});
    bed.setFault(Fault{"garbage", "any", 0, -1, -1});
    EXPECT_TRUE(DfuUtils::listingLines(DfuUtils::listDevices().standardOutput).isEmpty());
    // The tool says it succeeded but left no file behind.
    EXPECT_FALSE(DfuUtils::readDataFromDevice(0x0801F000, 512, "20-2").has_value());
    // A flash whose output is noise reports no progress.
    bed.setFault(Fault{"garbage", "download", 0, -1, -1});
    ASSERT_TRUE(bed.writeFirmware(dfuseFile(0x08000000, randomBytes(8192))));
    std::vector<double> seen;
    DfuUtils::flash("20-2", bed.firmwarePath(), [&](double p) { seen.push_back(p); });
    EXPECT_TRUE(bed.state().runs.back().arguments.contains("-D"));
    EXPECT_TRUE(seen.empty());
}

TEST(DfuUtilsFailures, AMissingToolFailsEveryRun) {
    DfuTestBed bed(false);
    EXPECT_EQ(DfuUtils::listDevices().end, DfuRunResult::End::notStarted);
    EXPECT_FALSE(DfuUtils::readDataFromDevice(0, 16, "20-2").has_value());
    EXPECT_FALSE(DfuUtils::writeDataToDevice(0, "20-2", toBytes("0123")));
    ASSERT_TRUE(bed.writeFirmware(dfuseFile(0x08000000, "0123")));
    EXPECT_FALSE(DfuUtils::flash("20-2", bed.firmwarePath(), {}));
    // The lock is free again.
    EXPECT_TRUE(DfuUtils::locker().try_lock());
    DfuUtils::locker().unlock();

    // A resource that is not a program fails the same way.
    QFile junk(bed.resources() + "/dfu-util");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a program");
    junk.close();
    EXPECT_EQ(DfuUtils::listDevices().end, DfuRunResult::End::notStarted);
}

// The stand-in marks any run that starts while another holds its lock; runs made through DfuUtils from
// several threads at once never do.
TEST(DfuUtilsLock, RunsNeverOverlap) {
    DfuTestBed bed;
    bed.addDevice(Device{});
    // A run that finds the lock taken (here by the test itself) reports it.
    {
        const int fd = ::open(QFile::encodeName(DfuStandIn::lockPath(bed.statePath())).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        QProcess bare;
        bare.start(QStringLiteral(NOLVANE_DFU_STANDIN), {"-l"});
        bare.waitForFinished(30000);
        ::close(fd);
        EXPECT_NE(bare.exitCode(), 0);
        ASSERT_TRUE(bed.overlapped()) << "the stand-in does not notice overlapping runs";
        QFile::remove(DfuStandIn::overlapsPath(bed.statePath()));
    }
    auto s = bed.state();
    s.delayMs = 40;
    bed.setState(s);

    QThreadPool pool;
    pool.setMaxThreadCount(6);
    QList<QFuture<bool>> runs;
    for (int i = 0; i < 6; ++i) {
        runs << QtConcurrent::run(&pool, [i] {
            switch (i % 3) {
            case 0:
                return DfuUtils::listDevices().succeeded();
            case 1:
                return DfuUtils::writeDataToDevice(0x08000000 + 0x1000 * uint32_t(i), "20-2",
                                                   toBytes("data"));
            default:
                return DfuUtils::readDataFromDevice(0x08001000, 4, "20-2").has_value();
            }
        });
    }
    for (auto& run : runs)
        EXPECT_TRUE(run.result());
    EXPECT_FALSE(bed.overlapped());
    // A write of part of a page is three runs: the listing, the page's read and the write.
    EXPECT_EQ(bed.state().runs.size(), 2 + 2 * 3 + 2);
}

} // namespace
