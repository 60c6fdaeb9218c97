#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"

#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/Usb/UsbIdentify.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "NvKit/Source/Utils/UsbUtils/DfuSeFormat.h"
#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"
#include "NvUsbKit/Source/Model/UsbIdentify.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

namespace NvKit {

namespace {

namespace fs = std::filesystem;

int clampToInt(qint64 milliseconds) {
    return int(std::clamp<qint64>(milliseconds, 0, INT_MAX));
}

QString pathText(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A transfer's temporary file: whatever was left at its path goes first (the tool refuses to upload over
// an existing file), and the file goes when the transfer ends, however it ends.
class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path)
        : file(std::move(path)) {
        removeQuietly(file);
    }
    ~TemporaryFile() { removeQuietly(file); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    QString path() const { return pathText(file); }

private:
    const fs::path file;
};

// Says why a transfer failed, to a caller that asked.
void note(QString* failure, const QString& why) {
    if (failure != nullptr) {
        *failure = why;
    }
}

// The alt setting of the internal flash, the only memory a firmware file may write. The others of these
// parts hold such things as the option bytes, whose read-out and write protection a wrong file could lock
// the device with, some levels for good.
constexpr int internalFlash = 0;

// A transfer names alt 0, the internal flash: on a device that shows more than one alt setting the tool
// refuses a transfer that names none.
QStringList transferArguments(const QString& devicePath, const QString& address, const char* direction,
                              const QString& file) {
    return {QStringLiteral("-p"), devicePath, QStringLiteral("-a"),     QString::number(internalFlash),
            QStringLiteral("-s"), address,    QLatin1String(direction), file};
}

// The tool's fields at the end of a listing line: the name is everything between them.
const QRegularExpression& altAndName() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(, alt=(\d+), name="(.*)", serial="[^"]*"$)re"));
    return pattern;
}

// The suffix names the device in DFU mode or the same device in application mode.
bool suffixFitsTheDevice(const DfuSeImage& image) {
    return image.isFor(NvUsbKit::UsbDefination::stDfuIdentify) ||
           image.isFor(NvUsbKit::UsbDefination::stHidIdentify);
}

QString idText(std::uint16_t id) {
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// Why the elements of a file may not go into the layout, or none when they may. dfu-util finds an element
// outside the writable pages, or two elements over the same bytes, only once it has erased and written
// what came before them.
std::optional<QString> misplacedElement(const DfuSeImage& image, const DfuMemoryLayout& layout) {
    struct Placed {
        DfuSeImage::Element element;
        std::size_t target = 0; // in the file's order, from 1
        std::size_t index = 0;  // within its target, from 1
        QString described() const {
            return QStringLiteral("element %1 of target %2 (%3 bytes at %4)")
                .arg(index)
                .arg(target)
                .arg(element.length)
                .arg(DfuUtils::writeAddressArgument(element.address));
        }
    };
    std::vector<Placed> placed;
    for (std::size_t t = 0; t < image.targets.size(); ++t) {
        const auto& elements = image.targets[t].elements;
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const Placed one{elements[e], t + 1, e + 1};
            // The tool writes nothing of an empty element, and erases nothing for it.
            if (one.element.length == 0) {
                continue;
            }
            if (!layout.writable(one.element.address, one.element.length)) {
                return one.described() +
                       QStringLiteral(" does not lie in the writable memory of the device's internal flash");
            }
            placed.push_back(one);
        }
    }
    // In the order of their addresses, an element that overlaps any other overlaps the one before it.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.element.address < b.element.address; });
    for (std::size_t i = 1; i < placed.size(); ++i) {
        const Placed& lower = placed[i - 1];
        const Placed& upper = placed[i];
        if (std::uint64_t(lower.element.address) + lower.element.length > upper.element.address) {
            const bool upperLater =
                std::pair(upper.target, upper.index) > std::pair(lower.target, lower.index);
            const Placed& later = upperLater ? upper : lower;
            const Placed& earlier = upperLater ? lower : upper;
            return later.described() + QStringLiteral(" overlaps ") + earlier.described();
        }
    }
    return std::nullopt;
}

} // namespace

std::mutex& DfuUtils::locker() {
    // Never destroyed: a worker may run the tool while the process ends.
    static auto* lock = new std::mutex;
    return *lock;
}

Plinthkit::Setting<DfuUtilsSettings>& DfuUtils::settings() {
    static auto* setting = new Plinthkit::Setting<DfuUtilsSettings>();
    return *setting;
}

std::optional<QString> DfuUtils::toolPath() {
    const auto tool = PathUtils::getBundleResource(BundleResourceName::dfuUtil);
    if (!tool) {
        return std::nullopt;
    }
    return pathText(*tool);
}

const QRegularExpression& DfuUtils::listingPattern() {
    // The wildcards before devnum and path are lazy so that the tool's own fields win over look-alike text
    // inside a device-supplied interface name.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^Found DFU: \[0483:df11\] ver=(?<ver>\w+),.*?devnum=(?<devnum>\d+).*?)re"
                       R"re(path="(?<path>[^"]+)".*alt.*serial="(?<serial>\w+)"$)re"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QStringList DfuUtils::listingArguments() {
    return {QStringLiteral("-l"), QStringLiteral("-d"),
            stringValue(UsbIdentify::dfuVid) + QLatin1Char(':') + stringValue(UsbIdentify::dfuPid)};
}

DfuRunResult DfuUtils::listDevices() {
    return run(listingArguments(), settings().get().listingTimeout);
}

QStringList DfuUtils::listingLines(const QByteArray& standardOutput) {
    QStringList lines;
    for (QByteArrayView raw : standardOutput.split('\n')) {
        if (raw.endsWith('\r')) {
            raw.chop(1);
        }
        const QString line = QString::fromUtf8(raw);
        if (listingPattern().match(line).hasMatch()) {
            lines << line;
        }
    }
    return lines;
}

std::optional<int> DfuUtils::altSetting(const QString& line) {
    const QRegularExpressionMatch match = altAndName().match(line);
    bool ok = false;
    const int alt = match.captured(1).toInt(&ok);
    if (!match.hasMatch() || !ok) {
        return std::nullopt;
    }
    return alt;
}

namespace {

// The listing's lines of the device at `devicePath`, one per alt setting.
QStringList linesOfDevice(const QByteArray& standardOutput, const QString& devicePath) {
    QStringList lines;
    for (const QString& line : DfuUtils::listingLines(standardOutput)) {
        if (DfuUtils::listingPattern().match(line).captured(QStringLiteral("path")) == devicePath) {
            lines << line;
        }
    }
    return lines;
}

} // namespace

std::optional<DfuMemoryLayout> DfuUtils::internalFlashLayout(const QByteArray& standardOutput,
                                                             const QString& devicePath) {
    for (const QString& line : linesOfDevice(standardOutput, devicePath)) {
        if (altSetting(line) == 0) {
            return DfuMemoryLayout::fromName(altAndName().match(line).captured(2));
        }
    }
    return std::nullopt;
}

QString DfuUtils::readAddressArgument(std::uint32_t address, std::uint32_t length) {
    return writeAddressArgument(address) + QLatin1Char(':') + QString::number(length);
}

QString DfuUtils::writeAddressArgument(std::uint32_t address) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<Plinthkit::Bytes> DfuUtils::readDataFromDevice(std::uint32_t address, std::uint32_t length,
                                                             const QString& devicePath, QString* failure) {
    std::lock_guard lock(locker());
    return readHeld(address, length, devicePath, failure);
}

std::optional<Plinthkit::Bytes> DfuUtils::readHeld(std::uint32_t address, std::uint32_t length,
                                                   const QString& devicePath, QString* failure) {
    const auto temp = PathUtils::binTempPath();
    if (!temp) {
        note(failure, QStringLiteral("no temporary file can be made in the working folder"));
        return std::nullopt;
    }
    const TemporaryFile upload(*temp);
    const QStringList arguments =
        transferArguments(devicePath, readAddressArgument(address, length), "-U", upload.path());
    if (const auto result = runHeld(arguments, settings().get().transferTimeout); !result.succeeded()) {
        note(failure, result.describe());
        return std::nullopt;
    }
    QFile file(upload.path());
    if (!file.open(QIODevice::ReadOnly)) {
        note(failure, QStringLiteral("the bytes dfu-util read cannot be opened: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray contents = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    if (readFailed) {
        note(failure, QStringLiteral("the bytes dfu-util read cannot be read: ") + file.errorString());
        return std::nullopt;
    }
    return Plinthkit::Bytes(contents.begin(), contents.end());
}

bool DfuUtils::writeDataToDevice(std::uint32_t address, const QString& devicePath, Plinthkit::ByteView data,
                                 QString* failure) {
    // No other run may come between reading the pages and writing them back.
    std::lock_guard lock(locker());
    // Without the pages the block touches, the tool's whole-page erase could take bytes beside it.
    const auto layout = listedLayoutHeld(devicePath, failure);
    if (!layout) {
        return false;
    }
    const auto span = layout->pagesTouched(address, data.size());
    if (!span) {
        note(failure, QStringLiteral("the %1 bytes at %2 do not lie in the device's flash layout")
                          .arg(data.size())
                          .arg(writeAddressArgument(address)));
        return false;
    }
    if (span->start == address && span->length == data.size()) {
        return writeHeld(address, devicePath, data, failure);
    }
    auto pages = readHeld(span->start, span->length, devicePath, failure);
    if (!pages || pages->size() != span->length) {
        qDebug().noquote() << "dfu-util: the pages around the block at" << writeAddressArgument(address)
                           << "could not be read; nothing written";
        if (pages) {
            note(failure, QStringLiteral("the pages around the block could not be read whole"));
        }
        return false;
    }
    std::copy(data.begin(), data.end(), pages->begin() + std::ptrdiff_t(address - span->start));
    return writeHeld(span->start, devicePath, *pages, failure);
}

std::optional<DfuMemoryLayout> DfuUtils::listedLayoutHeld(const QString& devicePath, QString* failure) {
    const DfuRunResult listing = runHeld(listingArguments(), settings().get().listingTimeout);
    if (!listing.succeeded()) {
        note(failure, QStringLiteral("the device's flash layout could not be listed: ") + listing.describe());
        return std::nullopt;
    }
    auto layout = internalFlashLayout(listing.standardOutput, devicePath);
    if (!layout) {
        note(failure,
             QStringLiteral("the listing shows no flash layout for alt 0 of the device at ") + devicePath);
    }
    return layout;
}

bool DfuUtils::writeHeld(std::uint32_t address, const QString& devicePath, Plinthkit::ByteView data,
                         QString* failure) {
    const auto temp = PathUtils::binTempPath();
    if (!temp) {
        note(failure, QStringLiteral("no temporary file can be made in the working folder"));
        return false;
    }
    const TemporaryFile download(*temp);
    {
        QFile file(download.path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) !=
                qint64(data.size()) ||
            !file.flush()) {
            note(failure, QStringLiteral("the bytes for dfu-util cannot be written: ") + file.errorString());
            return false;
        }
    }
    const QStringList arguments =
        transferArguments(devicePath, writeAddressArgument(address), "-D", download.path());
    if (const auto result = runHeld(arguments, settings().get().transferTimeout); !result.succeeded()) {
        note(failure, result.describe());
        return false;
    }
    return true;
}

bool DfuUtils::flash(const QString& devicePath, const QString& firmwarePath,
                     const std::function<void(double)>& progress, QString* failure) {
    std::error_code readError;
    const auto bytes = FileBytes::read(fs::path(QFile::encodeName(firmwarePath).toStdString()), &readError,
                                       ZipArchive::settings().get().maxUncompressedBytes);
    if (!bytes) {
        note(failure, QStringLiteral("the firmware file cannot be read: ") +
                          QString::fromLocal8Bit(readError.message()));
        return false;
    }
    QString why;
    const auto image = DfuSeFormat::image(*bytes, &why);
    if (!image) {
        note(failure, QStringLiteral("the firmware file is not a whole DfuSe file: ") + why);
        return false;
    }
    if (!suffixFitsTheDevice(*image)) {
        note(failure, QStringLiteral("the firmware file's suffix is for device %1:%2, not this one")
                          .arg(idText(image->idVendor), idText(image->idProduct)));
        return false;
    }

    for (const DfuSeImage::Target& target : image->targets) {
        if (target.alternateSetting != internalFlash) {
            note(failure, QStringLiteral("the firmware file has a target for alt setting %1; a firmware file "
                                         "writes only alt 0, the device's internal flash")
                              .arg(target.alternateSetting));
            return false;
        }
    }

    std::lock_guard lock(locker());
    const auto layout = listedLayoutHeld(devicePath, failure);
    if (!layout) {
        return false;
    }
    if (const auto misplaced = misplacedElement(*image, *layout)) {
        note(failure, *misplaced);
        return false;
    }

    const QStringList arguments{QStringLiteral("-p"), devicePath, QStringLiteral("-D"), firmwarePath};
    DfuProgressScanner scanner;
    const DfuRunResult result =
        runHeld(arguments, settings().get().flashTimeout, [&progress, &scanner](const QByteArray& chunk) {
            if (!progress) {
                return;
            }
            for (const double percent : scanner.feed(chunk)) {
                progress(percent);
            }
        });
    if (!result.succeeded()) {
        note(failure, result.describe());
        return false;
    }
    if (const auto shortfall = flashShortfall(result)) {
        note(failure, *shortfall);
        return false;
    }
    return true;
}

std::optional<QString> DfuUtils::flashShortfall(const DfuRunResult& run) {
    // Its warnings for a target whose alt setting the device lacks, and for bytes that no element of the
    // file took: "No alternate setting 9 (skipping elements)", "4104 bytes leftover".
    static const QRegularExpression said(
        QStringLiteral(
            R"(^dfu-util: (No alternate setting \d+ \(skipping elements\)|-?\d+ bytes leftover)$)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = said.match(QString::fromLocal8Bit(run.standardError));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QStringLiteral("dfu-util did not write the whole file: ") + match.captured(1);
}

std::vector<double> DfuProgressScanner::feed(const QByteArray& chunk) {
    // Of an update without a percentage so far, only its trailing digits and points can still begin one
    // (at most this many of them are kept, so output without a "\r" stays bounded).
    constexpr qsizetype kept = 64;
    auto tail = [](const QByteArray& text) {
        qsizetype from = text.size();
        while (from > 0 && text.size() - from < kept &&
               (std::isdigit(static_cast<unsigned char>(text[from - 1])) != 0 || text[from - 1] == '.')) {
            --from;
        }
        return text.mid(from);
    };
    std::vector<double> found;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = chunk.indexOf('\r', start);
        if (!reported) {
            update += chunk.mid(start, end < 0 ? -1 : end - start);
            if (const auto percent = DfuUtils::progressIn(update)) {
                found.push_back(*percent);
                reported = true;
                update.clear();
            } else {
                update = tail(update);
            }
        }
        if (end < 0) {
            return found;
        }
        update.clear();
        reported = false;
        start = end + 1;
    }
}

std::optional<double> DfuUtils::progressIn(const QByteArray& chunk) {
    static const QRegularExpression percent(QStringLiteral(R"(\d+(\.\d+)?%)"));
    // Latin-1 maps every byte to one character, so noise in the output cannot break the scan.
    const QRegularExpressionMatch match = percent.match(QString::fromLatin1(chunk));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = match.captured(0).chopped(1).toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

std::shared_ptr<DfuFile> DfuUtils::parseDfuFile(const std::filesystem::path& url) {
    // The file is read whole into memory, so it is held to the archives' size cap.
    const std::uint64_t cap = ZipArchive::settings().get().maxUncompressedBytes;
    std::error_code readError;
    const auto bytes = FileBytes::read(url, &readError, cap);
    if (readError == std::errc::file_too_large) {
        throw NvError(VrlFileReadError::fileSizeError,
                      {.detail = pathText(url) + QStringLiteral(": more than %1 bytes").arg(cap)});
    }
    if (!bytes) {
        return nullptr;
    }
    DfuSeFacts facts = DfuSeFormat::parse(*bytes);
    if (!facts.crcMatches) {
        qDebug().noquote() << pathText(url) + QStringLiteral(": the CRC in its DFU suffix does not match; "
                                                             "the file is taken all the same");
    }
    const auto rom = PathUtils::romTempRootPath();
    if (!rom) {
        throw NvError(VrlFileReadError::createTempFileError);
    }
    RomPath romPath(RomType::vrl, url, *rom);
    // Write the bytes that were checked, not a second read of a file that may have changed meanwhile.
    if (!FileBytes::write(romPath.binPath(), *bytes)) {
        throw NvError(VrlFileReadError::createTempFileError);
    }
    return DfuFile::create(facts.bcdDevice, std::move(facts.target), std::move(romPath),
                           DfuSeFormat::modelIds(facts.modelId()));
}

QString DfuRunResult::describe() const {
    switch (end) {
    case End::exited: {
        QString text = QStringLiteral("dfu-util ended with exit status %1").arg(exitCode);
        // The tool's last words say why.
        const QByteArray said = standardError.trimmed();
        if (!said.isEmpty()) {
            text += QStringLiteral(": ") + QString::fromLocal8Bit(said.mid(said.lastIndexOf('\n') + 1));
        }
        return text;
    }
    case End::notStarted:
        return QStringLiteral("dfu-util could not be started");
    case End::crashed:
        return QStringLiteral("dfu-util crashed");
    case End::timedOut:
        return QStringLiteral("dfu-util did not end within its time-out and was killed");
    }
    return {};
}

DfuRunResult DfuUtils::run(const QStringList& arguments, std::chrono::milliseconds timeout,
                           const std::function<void(const QByteArray&)>& onOutput) {
    std::lock_guard lock(locker());
    return runHeld(arguments, timeout, onOutput);
}

DfuRunResult DfuUtils::runHeld(const QStringList& arguments, std::chrono::milliseconds timeout,
                               const std::function<void(const QByteArray&)>& onOutput) {
    DfuRunResult result;
    // A worker that is told to stop starts no more runs; a run under way is the exchange in flight.
    if (Plinthkit::Worker::stopRequested()) {
        return result;
    }
    const auto tool = toolPath();
    if (!tool) {
        qDebug().noquote() << "dfu-util: the tool is missing from" << pathText(PathUtils::mainBundle());
        return result;
    }

    QProcess process;
    process.setProgram(*tool);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());

    auto drain = [&] {
        const QByteArray output = process.readAllStandardOutput();
        if (!output.isEmpty()) {
            result.standardOutput += output;
            if (onOutput) {
                onOutput(output);
            }
        }
        const QByteArray error = process.readAllStandardError();
        if (!error.isEmpty()) {
            result.standardError += error;
            qDebug().noquote() << QString::fromLocal8Bit(error).trimmed();
        }
    };

    const QDeadlineTimer deadline(timeout);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(clampToInt(deadline.remainingTime()))) {
        qDebug().noquote() << "dfu-util: could not start" << *tool << process.errorString();
        process.kill();
        process.waitForFinished();
        return result;
    }
    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        if (!process.waitForReadyRead(clampToInt(deadline.remainingTime())) &&
            process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // No more output will come (the tool closed it) but the tool goes on: wait for its end.
            process.waitForFinished(clampToInt(deadline.remainingTime()));
        }
        drain();
    }
    if (timedOut) {
        qDebug().noquote() << "dfu-util: no end after" << timeout.count() << "ms; killing it";
        process.kill();
        process.waitForFinished(-1);
        drain();
        result.end = DfuRunResult::End::timedOut;
        return result;
    }
    drain();
    if (process.exitStatus() == QProcess::CrashExit) {
        result.end = DfuRunResult::End::crashed;
        return result;
    }
    result.end = DfuRunResult::End::exited;
    result.exitCode = process.exitCode();
    return result;
}

} // namespace NvKit
