#include "StandInState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <zlib.h>

namespace DfuStandIn {

// Starts from an all-0xFF buffer and copies in the clipped intersection with each segment. Ends
// are computed in 64 bits, so address plus length near 4 GiB does not wrap. Example: a segment at
// 0x10 of 8 bytes and read(0x14, 8) copies its bytes 4..7 into out[0..3], leaving out[4..7] as
// 0xFF.
QByteArray Memory::read(uint32_t address, uint32_t length) const {
    QByteArray out(qsizetype(length), char(0xFF));
    const uint64_t start = address;
    const uint64_t end = start + length;
    for (const auto& [at, bytes] : parts) {
        const uint64_t segEnd = at + uint64_t(bytes.size());
        const uint64_t lo = std::max(start, at);
        const uint64_t hi = std::min(end, segEnd);
        if (lo < hi)
            std::copy_n(bytes.constData() + (lo - at), hi - lo, out.data() + (lo - start));
    }
    return out;
}

void Memory::write(uint32_t address, const QByteArray& data) {
    if (data.isEmpty())
        return;
    uint64_t lo = address;
    uint64_t hi = lo + uint64_t(data.size());
    // Join every segment that overlaps or touches the new bytes into one.
    std::vector<uint64_t> joined;
    for (const auto& [at, bytes] : parts) {
        const uint64_t segEnd = at + uint64_t(bytes.size());
        // Example: with a segment at 0x100 of 4 bytes, a write of 2 bytes at 0x104 passes this
        // test (0x104 >= 0x104) and yields one segment covering 0x100..0x106.
        if (segEnd >= address && at <= address + uint64_t(data.size()))
            joined.push_back(at);
    }
    // Start addresses are gathered first because erasing map entries inside the loop above would
    // invalidate its iteration.
    for (uint64_t at : joined) {
        lo = std::min(lo, at);
        hi = std::max(hi, at + uint64_t(parts[at].size()));
    }
    QByteArray merged(qsizetype(hi - lo), char(0xFF));
    // Old segments are copied before the new data, so the new bytes win wherever they overlap.
    for (uint64_t at : joined) {
        const QByteArray& bytes = parts[at];
        std::copy(bytes.begin(), bytes.end(), merged.begin() + (at - lo));
        parts.erase(at);
    }
    std::copy(data.begin(), data.end(), merged.begin() + (address - lo));
    parts[lo] = merged;
}

namespace {

QJsonObject toJson(const Device& d) {
    QJsonObject memory;
    for (const auto& [at, bytes] : d.memory.segments())
        memory[QString::number(at, 16)] = QString::fromLatin1(bytes.toBase64());
    return {{"ver", d.ver},
            {"devnum", int(d.devnum)},
            {"cfg", int(d.cfg)},
            {"intf", int(d.intf)},
            {"path", d.path},
            {"serial", d.serial},
            {"alts", QJsonArray::fromStringList(d.altNames)},
            {"fromListing", d.fromListing},
            {"stringsReadable", d.stringsReadable},
            {"memory", memory}};
}

Device deviceFrom(const QJsonObject& o) {
    Device d;
    // A missing key keeps the Device default.
    d.ver = o["ver"].toString(d.ver);
    d.devnum = unsigned(o["devnum"].toInt(int(d.devnum)));
    d.cfg = unsigned(o["cfg"].toInt(int(d.cfg)));
    d.intf = unsigned(o["intf"].toInt(int(d.intf)));
    d.path = o["path"].toString(d.path);
    d.serial = o["serial"].toString(d.serial);
    // A present "alts" array replaces the default alt list, even when it is empty.
    if (o.contains("alts")) {
        d.altNames.clear();
        for (const auto& v : o["alts"].toArray())
            d.altNames << v.toString();
    }
    d.fromListing = o["fromListing"].toInt(0);
    d.stringsReadable = o["stringsReadable"].toBool(true);
    const QJsonObject memory = o["memory"].toObject();
    for (auto it = memory.begin(); it != memory.end(); ++it) {
        bool ok = false;
        // Keys are hex addresses, as toJson writes them; a key that does not parse is skipped.
        const uint32_t at = it.key().toUInt(&ok, 16);
        if (ok)
            d.memory.write(at, QByteArray::fromBase64(it.value().toString().toLatin1()));
    }
    return d;
}

} // namespace

std::optional<State> State::load(const QString& path) {
    State s;
    QFile file(path);
    // A missing file gives a default State, while an unopenable file or non-object JSON gives
    // nullopt, so callers can tell the two apart.
    if (!file.exists())
        return s;
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    s.delayMs = o["delayMs"].toInt(0);
    s.stepDelayMs = o["stepDelayMs"].toInt(0);
    s.listings = o["listings"].toInt(0);
    for (const auto& v : o["devices"].toArray())
        s.devices.push_back(deviceFrom(v.toObject()));
    // Absent fault fields fall back to the same sentinels as the Fault defaults: -1, or 0 for
    // after.
    if (o["fault"].isObject()) {
        const QJsonObject f = o["fault"].toObject();
        Fault fault;
        fault.kind = f["kind"].toString();
        fault.op = f["op"].toString(fault.op);
        fault.code = f["code"].toInt(-1);
        fault.atPercent = f["atPercent"].toInt(-1);
        fault.runs = f["runs"].toInt(-1);
        fault.after = f["after"].toInt(0);
        fault.address = f["address"].toInteger(-1);
        s.fault = fault;
    }
    for (const auto& v : o["runs"].toArray()) {
        Run run;
        for (const auto& a : v.toObject()["arguments"].toArray())
            run.arguments << a.toString();
        run.pid = v.toObject()["pid"].toInteger();
        s.runs << run;
    }
    return s;
}

bool State::save(const QString& path) const {
    QJsonArray devs;
    for (const auto& d : devices)
        devs << toJson(d);
    QJsonArray runList;
    for (const auto& r : runs)
        runList << QJsonObject{{"arguments", QJsonArray::fromStringList(r.arguments)}, {"pid", r.pid}};
    QJsonObject o{{"delayMs", delayMs},
                  {"stepDelayMs", stepDelayMs},
                  {"listings", listings},
                  {"devices", devs},
                  {"runs", runList}};
    if (fault)
        o["fault"] =
            QJsonObject{{"kind", fault->kind},           {"op", fault->op},     {"code", fault->code},
                        {"atPercent", fault->atPercent}, {"runs", fault->runs}, {"after", fault->after},
                        {"address", fault->address}};
    // QSaveFile writes to a temporary file and commit renames it over the target, so a reader
    // never sees a half-written state.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(o).toJson());
    return file.commit();
}

uint32_t dfuSuffixCrc(const QByteArray& bytes) {
    // zlib's CRC-32 ends with the inversion that the suffix leaves out.
    return uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size()))) ^
           0xFFFFFFFFu;
}

// Example: "/tmp/s.json" gives "/tmp/s.json.lock", and overlapsPath gives "/tmp/s.json.overlaps".
QString lockPath(const QString& statePath) {
    return statePath + QStringLiteral(".lock");
}
QString overlapsPath(const QString& statePath) {
    return statePath + QStringLiteral(".overlaps");
}

} // namespace DfuStandIn
