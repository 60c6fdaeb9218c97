#pragma once

// Every exchange with a device in USB DFU mode is a run of dfu-util, found as the resource "dfu-util" of
// the resource folder (PathUtils::mainBundle). One lock serialises every run of the tool, the device
// listing included, so at most one dfu-util process exists at a time. Arguments always go to the process
// as a list, never through a shell. A run that outlasts its time-out is killed and counts as failed.

#include "NvKit/Source/Model/RomFile/DfuFile.h"
#include "NvKit/Source/Utils/UsbUtils/DfuMemoryLayout.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace NvKit {

// How long one run of the tool may take before it is killed.
struct DfuUtilsSettings {
    std::chrono::milliseconds listingTimeout{std::chrono::seconds(15)};
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(120)};
    std::chrono::milliseconds flashTimeout{std::chrono::minutes(10)};
};

// The outcome of one run of the tool.
struct DfuRunResult {
    enum class End {
        exited,     // the tool ended by itself; see exitCode
        notStarted, // no tool, or it could not be started
        crashed,    // the tool died from a signal
        timedOut,   // our time-out ended it
    };
    End end = End::notStarted;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return end == End::exited && exitCode == 0; }
    // How the run ended, for an error's context: "dfu-util ended with exit status 74: <its last line on
    // standard error>", "... crashed", "... did not end within its time-out ...", "... could not be started".
    QString describe() const;
};

// The tool's flash output as the reads deliver it. The tool draws each update of its bar as one write that
// begins with "\r"; reads may join several updates or cut one in two, so the output is taken apart at the
// "\r"s again, and each update reports the first percentage in it once, as soon as its "%" has come.
class DfuProgressScanner {
public:
    std::vector<double> feed(const QByteArray& chunk);

private:
    QByteArray update; // the update still coming in, while it has shown no percentage
    bool reported = false;
};

class DfuUtils {
public:
    DfuUtils() = delete;

    // The lock that every run holds while the tool runs.
    static std::mutex& locker();

    static Plinthkit::Setting<DfuUtilsSettings>& settings();

    // The tool's path, looked up anew on every run; none when the resource is missing.
    static std::optional<QString> toolPath();

    // The line pattern of the device listing, matched case-insensitively against a whole line.
    static const QRegularExpression& listingPattern();
    // "-l", "-d", "0483:df11".
    static QStringList listingArguments();
    // Runs the device listing to its end, under the lock.
    static DfuRunResult listDevices();
    // The lines of a listing's standard output that match the listing pattern, in order.
    static QStringList listingLines(const QByteArray& standardOutput);
    // The alt setting a listing line names; none for a line without one.
    static std::optional<int> altSetting(const QString& line);
    // The flash layout that a listing shows in the name of alt 0 of the device at `devicePath`.
    static std::optional<DfuMemoryLayout> internalFlashLayout(const QByteArray& standardOutput,
                                                              const QString& devicePath);

    // "0x" and the address as eight upper-case hexadecimal digits, then ":" and the length for a read.
    static QString readAddressArgument(std::uint32_t address, std::uint32_t length);
    static QString writeAddressArgument(std::uint32_t address);

    // Both transfers name alt 0, the internal flash: dfu-util refuses a transfer without an alt on a device
    // that shows more than one.
    //
    // Reads `length` bytes of device memory from `address` through a temporary file. None when the run
    // fails or the file cannot be read (`failure`, when given, says why); the length is not compared here.
    // The temporary file goes in every case.
    static std::optional<Plinthkit::Bytes> readDataFromDevice(std::uint32_t address, std::uint32_t length,
                                                              const QString& devicePath,
                                                              QString* failure = nullptr);
    // Writes `data` into device memory at `address` through a temporary file; whether the tool wrote it
    // (`failure`, when given, says why not). The tool erases every whole page the block touches, so the
    // write needs the layout that the device lists for alt 0, from a listing under the same hold of the
    // lock: a block that does not fill its pages goes out with the rest of those pages as the device holds
    // them, read first. Nothing is written when the listing fails, shows no layout that holds the block, or
    // the pages cannot be read. The temporary file goes in every case.
    static bool writeDataToDevice(std::uint32_t address, const QString& devicePath, Plinthkit::ByteView data,
                                  QString* failure = nullptr);

    // Flashes a DfuSe file into the device; whether every byte of it went in (`failure`, when given, says
    // why not). Calls `progress` (0 to 100) with the percentage of each update of the tool's bar
    // (DfuProgressScanner), on the calling thread.
    //
    // dfu-util passes over what it cannot place and still ends with status 0, and finds some faults of a
    // file only after it has written what came before them, so nothing is run until the file has been read
    // whole (DfuSeFormat::image), its suffix names the device (in DFU or application mode), every target is
    // for alt 0, the internal flash, and the elements of all targets lie in writable pages of the layout
    // that a listing under the same hold of the lock shows for alt 0, none over another. A run that ends
    // with status 0 still fails when the tool says it skipped elements or left bytes over (flashShortfall).
    static bool flash(const QString& devicePath, const QString& firmwarePath,
                      const std::function<void(double)>& progress, QString* failure = nullptr);
    // What a flash run's own output says it left unwritten, in the tool's words; none when it says nothing
    // of the kind.
    static std::optional<QString> flashShortfall(const DfuRunResult& run);

    // The first percentage ("45%", "12.5%") in a chunk of the tool's output, without the "%".
    static std::optional<double> progressIn(const QByteArray& chunk);

    // Opens a DfuSe file: checks its prefix and suffix, then empties the working folder's "rom" folder and
    // copies the checked bytes there as rom.hex. No object (and no error) when the file cannot be read.
    // Throws NvError with VrlFileReadError: signatureError, fileVersionError, suffixError, and
    // createTempFileError when "rom" cannot be prepared or the copy fails. A file larger than the archives'
    // size cap (ZipArchiveSettings) is refused before it is read, with fileSizeError.
    static std::shared_ptr<DfuFile> parseDfuFile(const std::filesystem::path& url);

    // One run of the tool under the lock; `onOutput` sees each chunk of standard output as it comes.
    static DfuRunResult run(const QStringList& arguments, std::chrono::milliseconds timeout,
                            const std::function<void(const QByteArray&)>& onOutput = {});

private:
    // The same with the lock already held by the caller.
    static DfuRunResult runHeld(const QStringList& arguments, std::chrono::milliseconds timeout,
                                const std::function<void(const QByteArray&)>& onOutput = {});
    static std::optional<Plinthkit::Bytes> readHeld(std::uint32_t address, std::uint32_t length,
                                                    const QString& devicePath, QString* failure);
    static bool writeHeld(std::uint32_t address, const QString& devicePath, Plinthkit::ByteView data,
                          QString* failure);
    // The layout that a listing shows for alt 0 of the device; none (and `failure` says why) when the
    // listing fails or shows none.
    static std::optional<DfuMemoryLayout> listedLayoutHeld(const QString& devicePath, QString* failure);
};

} // namespace NvKit
