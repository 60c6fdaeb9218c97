// The dfu-util stand-in: answers the command lines the program uses the way dfu-util 0.11 does (its
// version line, listing lines, progress bars, error messages and exit codes), against the virtual devices
// of its state file. What the program never reads it says in its own words.
// It takes a lock for the whole run; a run that finds the lock taken fails loudly and leaves a mark in the
// overlaps file, so a test can prove that runs never overlap.

#include "DfuEmulator/FlashLayout.h"
#include "StandInState.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <map>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace DfuStandIn;

namespace {

// These are the sysexits codes: EX_USAGE, EX_NOINPUT, EX_SOFTWARE, EX_CANTCREAT and EX_IOERR.
constexpr int exUsage = 64;
constexpr int exNoInput = 66;
constexpr int exSoftware = 70;
constexpr int exCantCreate = 73;
constexpr int exIoErr = 74;
// Size of every block in transfer() and of each progress step; the opening lines print it as well.
constexpr uint32_t transferSize = 2048;

// What the program never reads the stand-in says in its own words: its help, the banner after the version
// line, and (further down) the lines that tell how a run goes.
const char* const usageText =
    "The dfu-util stand-in takes the real tool's options and acts on these:\n"
    "  -l                   list the virtual devices, one line per alt setting\n"
    "  -d VID:PID -p PATH -S SERIAL -n DEVNUM -a ALT\n"
    "                       choose the device and its alt setting\n"
    "  -s ADDRESS[:LENGTH]  where a raw read or write starts, and how much a read takes\n"
    "  -U FILE              read the device into FILE, which must not exist yet\n"
    "  -Z BYTES             how much a read takes when -s gives no length\n"
    "  -D FILE              write FILE into the device\n"
    "  -h                   this text\n"
    "  -V                   the version\n"
    "It takes -v, -e, -E, -c, -i, -t, -R and -w, and does nothing with them.\n";

// Printed for -V and at the start of every run that gets past the lock.
const char* const bannerText =
    "dfu-util 0.11\n"
    "\n"
    "A stand-in for the tests: its devices are virtual and live in its state file.\n"
    "\n";

// Filled by the getopt loop in main. A later -U or -D replaces the mode and file of an earlier
// one.
struct Options {
    bool list = false;
    enum class Mode { none, upload, download } mode = Mode::none;
    QString file;
    QString path;
    QString device;
    QString serial;
    // Kept as text because findTarget accepts either the alt's number or its full name.
    std::optional<QString> alt;
    std::optional<unsigned> devnum;
    std::optional<QString> dfuseAddress;
    std::optional<uint32_t> uploadSize;
};

[[noreturn]] void usage(int code) {
    std::fputs(usageText, stderr);
    std::exit(code);
}

void err(const char* text) {
    std::fprintf(stderr, "dfu-util: %s\n", text);
}

// The delays come from the state file; zero or a negative value sleeps not at all.
void sleepMs(int ms) {
    if (ms > 0)
        usleep(useconds_t(ms) * 1000);
}

// Reads four bytes at `at` as a little-endian value, so bytes 00 40 00 00 give 0x4000. The caller
// must make sure at + 3 is inside `data`.
uint32_t le32(const QByteArray& data, qsizetype at) {
    return uint32_t(uint8_t(data[at])) | uint32_t(uint8_t(data[at + 1])) << 8 |
           uint32_t(uint8_t(data[at + 2])) << 16 | uint32_t(uint8_t(data[at + 3])) << 24;
}

// One alt setting of one device: what a run talks to.
struct Target {
    Device* device = nullptr;
    int alt = 0;
};

// Everything one run needs once the options are read.
class Session {
public:
    Session(Options o, QString statePath, State s)
        : opts(std::move(o))
        , statePath(std::move(statePath))
        , state(std::move(s)) {}

    int exec();

private:
    Options opts;
    QString statePath;
    State state;
    // Copied from the state by takeFault. blockFault resets it when it strikes, so a block fault
    // hits at most one block per run.
    std::optional<Fault> fault; // the fault that applies to this run
    Device* device = nullptr;

    // Saves the state first, so removed devices, fault counters and the listing count persist on
    // every exit that passes through here.
    [[noreturn]] void finish(int code) {
        state.save(statePath);
        std::exit(code);
    }
    void takeFault(const QString& op);
    void playFaultAt(const char* label, int percent);
    [[noreturn]] void garbage();
    void progress(const char* label, uint64_t done, uint64_t total);
    // Runs one phase in blocks of the transfer size: `block` does the work of each block (and may end the
    // run); the bar moves after it.
    void transfer(const char* label, uint32_t address, uint64_t total, bool faultPhase,
                  const std::function<void(uint32_t, uint32_t)>& block);
    std::optional<uint32_t> blockFault(const QString& kind, uint32_t address, uint32_t length);
    [[noreturn]] void vanish(const char* operation);
    int list();
    Target findTarget(bool dfuseFile);
    // The layout in the name of `alt`, read (and warned about) once per run.
    const std::optional<DfuEmulator::FlashLayout>& layoutOf(int alt);
    std::map<int, std::optional<DfuEmulator::FlashLayout>> layouts;
    void openingLines(int alt);
    int upload();
    int download();
    void writeElement(uint32_t address, const QByteArray& data, int alt, bool faultPhase);
    [[noreturn]] void programFailed(uint32_t length);
    // The pages this run has erased: the tool erases a page once per run, so an element that overlaps an
    // earlier one, of its own target or another, meets bytes already programmed.
    std::set<uint32_t> erasedPages;
};

// A fault applies to runs of its own operation or to "any". While `after` is above zero, each
// matching run only counts it down. `runs` counts the runs left to strike: zero disables the
// fault, and a negative value is never decremented, so it strikes every time. For after 1 and runs
// 2, the first matching run is spared and the next two take the fault. The state is saved each
// time because every run is a separate process.
void Session::takeFault(const QString& op) {
    if (!state.fault || state.fault->runs == 0)
        return;
    if (state.fault->op != QLatin1String("any") && state.fault->op != op)
        return;
    if (state.fault->after > 0) {
        --state.fault->after;
        state.save(statePath);
        return;
    }
    fault = state.fault;
    if (state.fault->runs > 0)
        --state.fault->runs;
    state.save(statePath);
}

// Only called when `fault` is set. A negative fault code exits 0.
[[noreturn]] void Session::garbage() {
    std::fputs("\x01\x02\xff\xfe garbage \x1b[2J %%% 12abc% ver=zz\n", stdout);
    std::fputs("Found DFU: [0483:df11] ver=zzzz, devnum=x, path=\"\n", stdout);
    for (int i = 0; i < 4096; ++i)
        std::fputc("#%.\t\r"[i % 5], stdout);
    std::fputs("\n\xc3\x28\n", stdout);
    std::fputs("\x80\x81 spurious error text\n", stderr);
    finish(fault->code >= 0 ? fault->code : 0);
}

// Plays this run's fault when the transfer reaches its percentage.
void Session::playFaultAt(const char* label, int percent) {
    if (!fault || fault->atPercent < 0 || percent < fault->atPercent)
        return;
    const QString& kind = fault->kind;
    if (kind == QLatin1String("exit") && fault->atPercent < 100) {
        std::fprintf(stdout, "\n");
        std::fprintf(stderr, "dfu-util: Error during %s get_status\n",
                     std::strcmp(label, "Upload") == 0 ? "upload" : "download");
        finish(fault->code >= 0 ? fault->code : exIoErr);
    } else if (kind == QLatin1String("crash")) {
        state.save(statePath);
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        std::_Exit(128 + SIGSEGV);
    } else if (kind == QLatin1String("hang")) {
        state.save(statePath);
        for (;;)
            pause();
    } else if (kind == QLatin1String("vanish")) {
        std::erase_if(state.devices, [&](const Device& d) { return &d == device; });
        device = nullptr;
        std::fprintf(stdout, "\n");
        err("Lost device after RESET?");
        finish(exIoErr);
    }
}

// One '=' per four percent: 3072 of 16384 bytes is 18 percent and draws 4. A total of zero shows
// 100 percent. The leading '\r' redraws the same line.
void Session::progress(const char* label, uint64_t done, uint64_t total) {
    const unsigned long long percent = total ? done * 100 / total : 100;
    char bar[26];
    for (int i = 0; i < 25; ++i)
        bar[i] = uint64_t(i) < percent / 4 ? '=' : ' ';
    bar[25] = '\0';
    std::printf("\r%s\t[%s] %3llu%% %12llu bytes", label, bar, percent,
                static_cast<unsigned long long>(done));
}

// A total of 5000 runs as blocks of 2048, 2048 and 904 bytes. With a total of zero the loop never
// runs, and only the 0 percent check and the closing line happen. Faults are checked before the
// first block and then after each block, at the whole percentage done.
void Session::transfer(const char* label, uint32_t address, uint64_t total, bool faultPhase,
                       const std::function<void(uint32_t, uint32_t)>& block) {
    progress(label, 0, total);
    if (faultPhase)
        playFaultAt(label, 0);
    for (uint64_t done = 0; done < total;) {
        const auto length = uint32_t(std::min<uint64_t>(transferSize, total - done));
        block(uint32_t(address + done), length);
        done += length;
        sleepMs(state.stepDelayMs);
        progress(label, done, total);
        if (faultPhase)
            playFaultAt(label, int(done * 100 / total));
    }
    std::printf("\n%s done.\n", label);
}

// Takes this run's fault of `kind` when it strikes the block [address, address + length).
std::optional<uint32_t> Session::blockFault(const QString& kind, uint32_t address, uint32_t length) {
    if (!fault || fault->kind != kind || fault->address < 0)
        return std::nullopt;
    if (fault->address < address || fault->address >= qint64(address) + length)
        return std::nullopt;
    fault.reset();
    return address;
}

// The device goes off the bus in the middle of a transfer.
[[noreturn]] void Session::vanish(const char* operation) {
    std::erase_if(state.devices, [&](const Device& d) { return &d == device; });
    device = nullptr;
    std::fprintf(stderr, "dfu-util: %s: libusb_control_transfer returned -4 (LIBUSB_ERROR_NO_DEVICE)\n",
                 operation);
    if (std::strcmp(operation, "dfuse_download") == 0)
        err("Error during download");
    finish(exIoErr);
}

// Each listing takes the next number from `listings`, which is saved. A device whose fromListing
// is above that number stays hidden, so a device with fromListing 1 appears from the second
// listing on. For "crash" and "hang", atPercent is forced to 0 so that playFaultAt plays them at
// once.
int Session::list() {
    takeFault(QStringLiteral("list"));
    const int number = state.listings++;
    if (fault && fault->kind == QLatin1String("garbage"))
        garbage();
    if (fault && (fault->kind == QLatin1String("crash") || fault->kind == QLatin1String("hang"))) {
        fault->atPercent = 0;
        playFaultAt("List", 0);
    }
    if (fault && fault->kind == QLatin1String("exit")) {
        err("Cannot open DFU device 0483:df11 found on devnum 12 (LIBUSB_ERROR_ACCESS)");
        finish(fault->code >= 0 ? fault->code : exIoErr);
    }
    for (const Device& d : state.devices) {
        if (d.fromListing > number)
            continue;
        // The tool meets the alt settings from the last to the first.
        for (int alt = int(d.altNames.size()) - 1; alt >= 0; --alt) {
            // Two lines for each alt setting when the strings cannot be read.
            if (!d.stringsReadable) {
                err("Failed to retrieve language identifiers");
                err("Failed to retrieve language identifiers");
            }
            const QString name = d.stringsReadable ? d.altNames[alt] : QStringLiteral("UNKNOWN");
            const QString serial = d.stringsReadable ? d.serial : QStringLiteral("UNKNOWN");
            std::printf("Found DFU: [0483:df11] ver=%s, devnum=%u, cfg=%u, intf=%u, path=\"%s\", alt=%d, "
                        "name=\"%s\", serial=\"%s\"\n",
                        qPrintable(d.ver), d.devnum, d.cfg, d.intf, qPrintable(d.path), alt, qPrintable(name),
                        qPrintable(serial));
        }
    }
    finish(0);
}

// Every alt setting of a matching device is a candidate; more than one is refused unless a DfuSe file
// names its own.
Target Session::findTarget(bool dfuseFile) {
    std::vector<Target> found;
    for (Device& d : state.devices) {
        if (d.fromListing > state.listings)
            continue;
        if (!opts.path.isEmpty() && d.path != opts.path)
            continue;
        if (!opts.serial.isEmpty() && d.serial != opts.serial)
            continue;
        if (opts.devnum && d.devnum != *opts.devnum)
            continue;
        if (!opts.device.isEmpty()) {
            const QString wanted = opts.device.section(',', 0, 0).toLower();
            const QString vid = wanted.section(':', 0, 0), pid = wanted.section(':', 1, 1);
            if ((!vid.isEmpty() && vid != QLatin1String("0483") && vid != QLatin1String("483")) ||
                (!pid.isEmpty() && pid != QLatin1String("df11")))
                continue;
        }
        for (int alt = 0; alt < d.altNames.size(); ++alt) {
            if (opts.alt && *opts.alt != QString::number(alt) && *opts.alt != d.altNames[alt])
                continue;
            found.push_back({&d, alt});
        }
    }
    if (found.empty()) {
        err("No DFU capable USB device available");
        finish(exIoErr);
    }
    const bool oneDevice = std::all_of(found.begin(), found.end(),
                                       [&](const Target& t) { return t.device == found.front().device; });
    if (found.size() > 1 && !(dfuseFile && oneDevice)) {
        err("More than one DFU capable USB device found! Try `--list' and specify the serial number or "
            "disconnect all but one device");
        finish(exIoErr);
    }
    if (found.size() > 1)
        std::printf("The DfuSe file chooses the alt settings\n");
    return found.front();
}

// Results are cached in `layouts`, so the warnings appear once per alt per run. A name that does
// not parse is cached as none.
const std::optional<DfuEmulator::FlashLayout>& Session::layoutOf(int alt) {
    if (const auto known = layouts.find(alt); known != layouts.end())
        return known->second;
    // An alt the device lacks gives an empty name, which parses to none.
    const QString name = device->altNames.value(alt);
    // The tool reads a unit it does not know as bytes, and says so.
    static const QRegularExpression bytesUnit(QStringLiteral(R"(\*\d+ [a-g])"));
    for (auto it = bytesUnit.globalMatch(name); it.hasNext(); it.next())
        err("Non-valid multiplier ' ', assuming bytes");
    return layouts[alt] = DfuEmulator::FlashLayout::parse(name.toStdString());
}

void Session::openingLines(int alt) {
    QString name = device->altNames.value(alt);
    // "@Option Bytes  /0x1FFFC000/01*016 e" prints as "Option Bytes  ". A name without '@' prints
    // whole.
    name = name.startsWith('@') ? name.mid(1).section('/', 0, 0) : name;
    std::printf("Device %s, alt setting %d (\"%s\"), %u bytes a transfer\n", qPrintable(device->path), alt,
                qPrintable(name), transferSize);
}

struct DfuseAddress {
    uint32_t address = 0;
    std::optional<uint32_t> length;
    bool leave = false;
};

// strtoull with base 0 takes hexadecimal after "0x", octal after a leading 0, and decimal
// otherwise. After the address each colon-separated part is "leave", one of four ignored words, or
// a length, and a later length replaces an earlier one. "0x08000000:0x400:leave" gives address
// 0x08000000, length 1024 and leave.
std::optional<DfuseAddress> parseDfuseAddress(const QString& text) {
    DfuseAddress out;
    const QStringList parts = text.split(':');
    const QByteArray head = parts[0].toLatin1();
    char* end = nullptr;
    errno = 0;
    const unsigned long long address = std::strtoull(head.constData(), &end, 0);
    if (head.isEmpty() || *end != '\0' || errno != 0 || address > 0xFFFFFFFFull) {
        std::fprintf(stderr, "dfu-util: Invalid dfuse address: %s\n", head.constData());
        return std::nullopt;
    }
    out.address = uint32_t(address);
    for (int i = 1; i < parts.size(); ++i) {
        const QString& m = parts[i];
        if (m == QLatin1String("leave")) {
            out.leave = true;
        } else if (m == QLatin1String("force") || m == QLatin1String("mass-erase") ||
                   m == QLatin1String("unprotect") || m == QLatin1String("will-reset")) {
        } else {
            bool ok = false;
            const uint32_t length = m.toUInt(&ok, 0);
            if (!ok) {
                std::fprintf(stderr, "dfu-util: Invalid DfuSe modifier: %s\n", qPrintable(m));
                return std::nullopt;
            }
            out.length = length;
        }
    }
    return out;
}

// The target is found and the address parsed before the file is made, so a run that finds no
// device leaves no file. The length comes from -s, then -Z, then 16 KiB. A "short" fault drops the
// last byte. Any other fault with no percentage is set to 0, which makes playFaultAt fire "exit",
// "crash", "hang" and "vanish" before the first block.
int Session::upload() {
    takeFault(QStringLiteral("upload"));
    const Target target = findTarget(false);
    device = target.device;
    if (fault && fault->kind == QLatin1String("garbage"))
        garbage();
    const auto address = parseDfuseAddress(opts.dfuseAddress.value_or(QStringLiteral("0x08000000")));
    if (!address)
        finish(exUsage);
    // The file is made only when the device is there, and never over an existing one.
    const QByteArray name = QFile::encodeName(opts.file);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "dfu-util: Cannot open file %s for writing: %s\n", name.constData(),
                     std::strerror(errno));
        finish(exCantCreate);
    }
    openingLines(target.alt);
    // Only the first page is checked; the device itself refuses what lies beyond its memory.
    const auto& layout = layoutOf(target.alt);
    // A name with no layout counts as not readable as well.
    if (const auto first = layout ? layout->pageAt(address->address) : std::nullopt;
        !first || !first->readable()) {
        std::fprintf(stderr, "dfu-util: Page at 0x%08x is not readable\n", address->address);
        finish(exUsage);
    }
    uint32_t length = address->length.value_or(opts.uploadSize.value_or(0x4000));
    if (fault && fault->kind == QLatin1String("short") && length > 0)
        --length;
    if (fault && fault->kind != QLatin1String("short") && fault->atPercent < 0)
        fault->atPercent = 0;
    // Each block goes to the file as it comes, so a failed read leaves the blocks before it.
    transfer("Upload", address->address, length, true, [&](uint32_t at, uint32_t size) {
        if (blockFault(QStringLiteral("unplug"), at, size)) {
            ::close(fd);
            vanish("dfuse_upload");
        }
        // A stall fault makes the block unreadable. So does any page in it that is not readable,
        // and so does any address outside the layout, which the walk below checks page by page.
        bool readable = !blockFault(QStringLiteral("stall"), at, size).has_value();
        for (uint64_t byte = at; readable && byte < uint64_t(at) + size;) {
            const auto page = layout->pageAt(uint32_t(byte));
            readable = page && page->readable();
            byte = page ? page->end() : byte;
        }
        if (!readable) {
            ::close(fd);
            err("dfuse_upload: libusb_control_transfer returned -9 (LIBUSB_ERROR_PIPE)");
            finish(exIoErr);
        }
        // Written block by block, so the blocks before a failing one stay in the file.
        const QByteArray bytes = device->memory.read(at, size);
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
            err("Short file write");
            finish(exIoErr);
        }
    });
    ::close(fd);
    // An exit fault that did not fire during the transfer, such as one at 100 percent, ends the
    // run with its code after all the output.
    if (fault && fault->kind == QLatin1String("exit"))
        finish(fault->code >= 0 ? fault->code : exIoErr);
    finish(0);
}

// The device refuses a block (errPROG), and the tool gives up.
[[noreturn]] void Session::programFailed(uint32_t length) {
    std::printf("\n");
    std::fprintf(stderr, "DFU state(10) = dfuERROR, status(6) = Program memory function failed\n");
    std::fprintf(stderr, "dfu-util: Failed to write whole chunk: -1 of %u bytes\n", length);
    finish(exIoErr);
}

// Erases every page the element touches, whole, that this run has not erased yet, then programs it block
// by block; the device programs only erased bytes. An element whose last byte lies outside the writable
// pages is refused before anything of it is done.
void Session::writeElement(uint32_t address, const QByteArray& data, int alt, bool faultPhase) {
    // The last byte is computed in 64 bits, so address 0xFFFFFF00 with 0x200 bytes gives
    // 0x1000000FF and is refused rather than wrapping.
    const auto& layout = layoutOf(alt);
    if (layout && !data.isEmpty()) {
        const uint64_t last = uint64_t(address) + uint64_t(data.size()) - 1;
        const auto page = last > UINT32_MAX ? std::nullopt : layout->pageAt(uint32_t(last));
        if (!page || !page->writable()) {
            std::fprintf(stderr, "dfu-util: Last page at 0x%08x is not writeable\n", uint32_t(last));
            finish(exUsage);
        }
    }
    // The erase bar never plays faults. Each block clears every erasable page it touches that this
    // run has not erased yet, writing 0xFF over the whole page. The walk stops at the first
    // address outside the layout.
    transfer("Erase   ", address, uint64_t(data.size()), false, [&](uint32_t at, uint32_t size) {
        for (uint64_t byte = at; layout && byte < uint64_t(at) + size;) {
            const auto page = layout->pageAt(uint32_t(byte));
            if (!page)
                break;
            if (page->erasable() && erasedPages.insert(page->start).second)
                device->memory.write(page->start, QByteArray(qsizetype(page->size), char(0xFF)));
            byte = page->end();
        }
    });
    transfer("Download", address, uint64_t(data.size()), faultPhase, [&](uint32_t at, uint32_t size) {
        if (blockFault(QStringLiteral("unplug"), at, size))
            vanish("dfuse_download");
        if (blockFault(QStringLiteral("program"), at, size))
            programFailed(size);
        // Every byte of the block must be 0xFF. When the alt has no layout, nothing is checked and
        // the data is written as it comes.
        if (layout && device->memory.read(at, size).count(char(0xFF)) != qsizetype(size))
            programFailed(size);
        // The offset into `data` is at - address: the third block of an element reads from 4096.
        device->memory.write(at, data.mid(qsizetype(at - address), qsizetype(size)));
    });
}

int Session::download() {
    QFile file(opts.file);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "dfu-util: Could not open file %s for reading: %s\n", qPrintable(opts.file),
                     std::strerror(errno ? errno : ENOENT));
        return exNoInput;
    }
    QByteArray data = file.readAll();
    // The DFU suffix is the last 16 bytes. "UFD" sits 8 bytes from the end and the length byte 16
    // sits 5 from the end. The CRC covers everything but the last 4 bytes and is compared with
    // them.
    const bool signature =
        data.size() >= 16 && data.mid(data.size() - 8, 3) == "UFD" && uint8_t(data[data.size() - 5]) == 16;
    const bool crcMatches =
        signature && dfuSuffixCrc(data.left(data.size() - 4)) == le32(data, data.size() - 4);
    if (data.size() < 16)
        err("Warning: File too short for DFU suffix");
    else if (!signature)
        err("Warning: Invalid DFU suffix signature");
    else if (!crcMatches)
        err("Warning: DFU suffix CRC does not match");
    // Without a matching CRC the file is only warned about and used whole. With one, the suffix's
    // product and vendor are shown and the suffix is cut off.
    if (!crcMatches) {
        err("A valid DFU suffix will be required in a future dfu-util release");
    } else {
        const uint16_t product = uint16_t(le32(data, data.size() - 14) & 0xFFFF);
        const uint16_t vendor = uint16_t(le32(data, data.size() - 12) & 0xFFFF);
        if (vendor != 0xFFFF)
            std::printf("The file is for vendor %04x\n", vendor);
        if (product != 0xFFFF)
            std::printf("The file is for product %04x\n", product);
        data.chop(16);
    }
    // A DfuSe file needs the 11-byte prefix, with "DfuSe" and version 1 at offset 5.
    const bool dfuseFile = crcMatches && data.startsWith("DfuSe") && data.size() >= 11 && data[5] == 1;

    takeFault(QStringLiteral("download"));
    // Several matching alts are allowed only for a DfuSe file written without -s.
    const Target target = findTarget(!opts.dfuseAddress && dfuseFile);
    device = target.device;
    if (fault && fault->kind == QLatin1String("garbage"))
        garbage();
    // Faults of a download play during the raw write or the last element's download phase, from 0
    // percent when no percentage is set.
    if (fault && fault->atPercent < 0)
        fault->atPercent = 0;
    openingLines(target.alt);

    if (opts.dfuseAddress) {
        const auto address = parseDfuseAddress(*opts.dfuseAddress);
        if (!address)
            finish(exUsage);
        std::printf("Writing %lld bytes at 0x%08x\n", static_cast<long long>(data.size()), address->address);
        writeElement(address->address, data, target.alt, true);
        std::printf("The file is written\n");
        if (address->leave) {
            std::printf("The device leaves DFU mode\n");
            // With leave the device drops out of the state, so later runs do not find it.
            std::erase_if(state.devices, [&](const Device& d) { return &d == device; });
        }
    } else {
        if (!dfuseFile) {
            err("Only DfuSe file version 1.1a is supported");
            err("(for raw binary download, use the --dfuse-address option)");
            finish(exUsage);
        }
        // Without -a the tool opens every alt setting of the device and reads each one's layout, last first.
        for (int alt = int(device->altNames.size()) - 1; !opts.alt && alt >= 0; --alt)
            layoutOf(alt);
        // The prefix, then the targets with their elements, all little-endian.
        const int targets = uint8_t(data[10]);
        std::printf("%d targets in the file\n", targets);
        qsizetype at = 11;
        for (int t = 0; t < targets; ++t) {
            if (at + 274 > data.size() || data.mid(at, 6) != "Target") {
                err("Corrupt DfuSe file");
                finish(exIoErr);
            }
            const int alt = uint8_t(data[at + 6]);
            // The tool takes the count as a signed number: a count from 0x80000000 on is no element at all.
            const int elements = int(le32(data, at + 270));
            std::printf("Target %d\n", t + 1);
            // A target for an alt setting the device lacks is passed over, and the run still succeeds.
            const bool known = alt < device->altNames.size();
            if (!known)
                std::fprintf(stderr, "dfu-util: No alternate setting %d (skipping elements)\n", alt);
            at += 274;
            // A negative count from the signed cast runs no elements.
            for (int e = 0; e < elements; ++e) {
                // An element must fit its 8-byte header and its data inside the file, and a size
                // of zero also counts as corrupt.
                if (at + 8 > data.size() || at + 8 + qsizetype(le32(data, at + 4)) > data.size() ||
                    le32(data, at + 4) == 0) {
                    err("Corrupt DfuSe file");
                    finish(exIoErr);
                }
                const uint32_t address = le32(data, at), size = le32(data, at + 4);
                std::printf("Element %d: %u bytes at 0x%08x\n", e + 1, size, address);
                if (known)
                    writeElement(address, data.mid(at + 8, size), alt, t == targets - 1 && e == elements - 1);
                at += 8 + size;
            }
        }
        // Bytes that no element took are left alone, and the run still succeeds.
        if (at != data.size())
            std::fprintf(stderr, "dfu-util: %lld bytes leftover\n", static_cast<long long>(data.size() - at));
        std::printf("The whole file is read\n");
    }
    if (fault && fault->kind == QLatin1String("exit"))
        finish(fault->code >= 0 ? fault->code : exIoErr);
    finish(0);
}

// -l wins over -U and -D. Only a download whose file cannot be opened returns without finish, so
// that path does not save the state.
int Session::exec() {
    if (opts.list)
        return list();
    switch (opts.mode) {
    case Options::Mode::upload:
        return upload();
    case Options::Mode::download:
        return download();
    case Options::Mode::none:
        break;
    }
    std::fputs("Nothing to do: give -l, -U FILE or -D FILE\n", stderr);
    usage(exUsage);
}

} // namespace

int main(int argc, char** argv) {
    // Unbuffered, so output written before a crash or hang fault is not lost.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const rlimit noCore{0, 0};
    // No core file is left when a crash fault raises SIGSEGV.
    setrlimit(RLIMIT_CORE, &noCore);
    // getopt_long's own error messages then name the tool as dfu-util.
    argv[0] = const_cast<char*>("dfu-util");

    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'},
                                         {"version", no_argument, nullptr, 'V'},
                                         {"verbose", no_argument, nullptr, 'v'},
                                         {"list", no_argument, nullptr, 'l'},
                                         {"detach", no_argument, nullptr, 'e'},
                                         {"detach-delay", required_argument, nullptr, 'E'},
                                         {"device", required_argument, nullptr, 'd'},
                                         {"devnum", required_argument, nullptr, 'n'},
                                         {"path", required_argument, nullptr, 'p'},
                                         {"cfg", required_argument, nullptr, 'c'},
                                         {"intf", required_argument, nullptr, 'i'},
                                         {"serial", required_argument, nullptr, 'S'},
                                         {"alt", required_argument, nullptr, 'a'},
                                         {"transfer-size", required_argument, nullptr, 't'},
                                         {"upload", required_argument, nullptr, 'U'},
                                         {"upload-size", required_argument, nullptr, 'Z'},
                                         {"download", required_argument, nullptr, 'D'},
                                         {"reset", no_argument, nullptr, 'R'},
                                         {"wait", no_argument, nullptr, 'w'},
                                         {"dfuse-address", required_argument, nullptr, 's'},
                                         {nullptr, 0, nullptr, 0}};
    Options opts;
    int c;
    while ((c = getopt_long(argc, argv, "hVvleE:d:n:p:c:i:S:a:t:U:Z:D:Rws:", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'h':
            // usage never returns, so no break is needed. -V below returns before the lock and the
            // state file are touched.
            usage(0);
        case 'V':
            std::fputs(bannerText, stdout);
            return 0;
        case 'l':
            opts.list = true;
            break;
        case 'd':
            opts.device = QString::fromLocal8Bit(optarg);
            break;
        case 'n':
            // Base 0, as for the addresses: "0x0c" and "12" are the same devnum.
            opts.devnum = unsigned(std::strtoul(optarg, nullptr, 0));
            break;
        case 'p':
            opts.path = QString::fromLocal8Bit(optarg);
            break;
        case 'S':
            opts.serial = QString::fromLocal8Bit(optarg);
            break;
        case 'a':
            opts.alt = QString::fromLocal8Bit(optarg);
            break;
        case 'U':
            opts.mode = Options::Mode::upload;
            opts.file = QString::fromLocal8Bit(optarg);
            break;
        case 'D':
            opts.mode = Options::Mode::download;
            opts.file = QString::fromLocal8Bit(optarg);
            break;
        case 'Z':
            opts.uploadSize = uint32_t(std::strtoul(optarg, nullptr, 0));
            break;
        case 's':
            opts.dfuseAddress = QString::fromLocal8Bit(optarg);
            break;
        case 'v':
        case 'e':
        case 'E':
        case 'c':
        case 'i':
        case 't':
        case 'R':
        case 'w':
            break;
        default:
            usage(exUsage);
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "Unexpected argument %s\n", argv[optind]);
        usage(exUsage);
    }

    const QString statePath = qEnvironmentVariable(stateVariable);
    if (statePath.isEmpty()) {
        std::fprintf(stderr, "dfu-util stand-in: %s is not set\n", stateVariable);
        return exSoftware;
    }
    const QByteArray lockName = QFile::encodeName(lockPath(statePath));
    // LOCK_NB makes an overlapping run fail at once instead of waiting. The descriptor is never
    // closed, so the lock lasts until the process ends. The overlaps file records the process id
    // of each run that was refused.
    const int lockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        QFile overlaps(overlapsPath(statePath));
        if (overlaps.open(QIODevice::Append))
            overlaps.write(QByteArray::number(qint64(getpid())) + " overlapped a run in progress\n");
        std::fprintf(stderr, "dfu-util stand-in: OVERLAPPING RUN: another run holds %s\n",
                     lockName.constData());
        return exSoftware;
    }

    std::fputs(bannerText, stdout);
    auto state = State::load(statePath);
    if (!state) {
        std::fprintf(stderr, "dfu-util stand-in: cannot read the state file %s\n", qPrintable(statePath));
        return exSoftware;
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The run is recorded and saved before the delay, so a test sees it even when the run later
    // hangs or crashes.
    state->runs << DfuStandIn::Run{arguments, qint64(getpid())};
    state->save(statePath);
    sleepMs(state->delayMs);

    Session run(std::move(opts), statePath, std::move(*state));
    return run.exec();
}
