#pragma once

// The state file of the dfu-util stand-in: the virtual DFU devices with their memory, an optional fault,
// and the record of every run. The stand-in reads it at the start of a run and writes it back at the end;
// tests write it before a run and read it afterwards.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace DfuStandIn {

// The environment variable that names the state file.
inline constexpr const char* stateVariable = "NOLVANE_DFU_STANDIN_STATE";

// Sparse device memory: contiguous segments by start address; bytes never written read as 0xFF, like
// erased flash. The pages that a write erases come from the layout in the name of the alt it writes.
class Memory {
public:
    QByteArray read(uint32_t address, uint32_t length) const;
    void write(uint32_t address, const QByteArray& data);
    const std::map<uint64_t, QByteArray>& segments() const { return parts; }

private:
    std::map<uint64_t, QByteArray> parts;
};

struct Device {
    QString ver = QStringLiteral("0d87"); // bcdDevice as the listing prints it
    unsigned devnum = 12;
    unsigned cfg = 1;
    unsigned intf = 0;
    QString path = QStringLiteral("20-2");
    QString serial = QStringLiteral("205F32753436");
    QStringList altNames = {QStringLiteral("@Internal Flash  /0x08000000/128*0002Kg")};
    bool stringsReadable = true; // false: the tool cannot read its names and lists them as "UNKNOWN"
    int fromListing = 0;         // the device is visible from the listing with this 0-based number on
    Memory memory;
};

// A fault the stand-in plays instead of (or in the middle of) the requested operation.
struct Fault {
    // "exit": fail with `code` (default 74), after progress up to `atPercent` when given (at 100 the
    //         operation is done first, as when a device resets away after a good flash);
    // "crash": die from a signal, after progress up to `atPercent`;
    // "hang": stop answering (sleep until killed), after progress up to `atPercent`;
    // "garbage": print noise instead of the operation's output and exit with `code` (default 0);
    // "short": an upload delivers one byte less than asked;
    // "vanish": the device disappears after progress up to `atPercent`; the run fails with 74.
    // Faults of the emulated device, struck by the transfer block that holds `address`, as the real tool
    // meets them: "stall" (a read block stalls), "program" (a write block fails to program), "unplug"
    // (the device is pulled out at that block).
    QString kind;
    QString op = QStringLiteral("any"); // "list", "upload", "download" or "any"
    int code = -1;
    int atPercent = -1;
    int runs = -1; // how many matching runs it spoils; -1: all
    int after = 0; // matching runs that go well before it strikes
    qint64 address = -1;
};

struct Run {
    QStringList arguments;
    qint64 pid = 0;
};

struct State {
    int delayMs = 0;     // each run waits this long, holding its lock, before it works
    int stepDelayMs = 0; // pause after each transfer block
    int listings = 0;    // listing runs made so far
    std::vector<Device> devices;
    std::optional<Fault> fault;
    QList<Run> runs;

    // A missing file is an empty state; an unreadable one gives none.
    static std::optional<State> load(const QString& path);
    bool save(const QString& path) const;
};

// The CRC that ends a DFU suffix: CRC-32 without the final inversion, over everything before it. dfu-util
// takes a file whose CRC does not match for one without a suffix.
uint32_t dfuSuffixCrc(const QByteArray& bytes);

// The files that sit beside the state file.
QString lockPath(const QString& statePath);
QString overlapsPath(const QString& statePath);

} // namespace DfuStandIn
