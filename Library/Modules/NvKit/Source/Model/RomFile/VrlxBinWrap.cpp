/*
 * Reads a raw binary file whole into memory and cuts it into consecutive records, with an MD5 over
 * all its bytes; fromFile only opens and reads, fromBytes does the cutting.
 */
#include "NvKit/Source/Model/RomFile/VrlxBinWrap.h"

#include <QFile>
#include <algorithm>

namespace NvKit {

std::optional<VrlxBinWrap> VrlxBinWrap::fromFile(const std::filesystem::path& binFile) {
    QFile file(QString::fromStdString(binFile.string()));
    // The size is checked before reading, so len and every record's addr fit in 32 bits.
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(UINT32_MAX)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return fromBytes(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
}

std::optional<VrlxBinWrap> VrlxBinWrap::fromBytes(Plinthkit::ByteView bytes) {
    if (bytes.size() > UINT32_MAX) {
        return std::nullopt;
    }
    VrlxBinWrap wrap;
    wrap.len = static_cast<std::uint32_t>(bytes.size());
    wrap.md5 = CryptoUtils::md5(bytes);
    // Ceiling division: 105 bytes give (105 + 51) / 52 = 3 records, of 52, 52 and 1 bytes at
    // offsets 0, 52 and 104.
    wrap.datas.reserve((bytes.size() + recordSize - 1) / recordSize);
    for (std::size_t offset = 0; offset < bytes.size(); offset += recordSize) {
        const std::size_t size = std::min(recordSize, bytes.size() - offset);
        VrlxRecard record;
        record.addr = static_cast<std::uint32_t>(offset);
        record.length = static_cast<std::uint32_t>(size);
        // Each index is the record's position; startAddr is left at 0.
        record.index = static_cast<int>(wrap.datas.size());
        record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
        wrap.datas.push_back(std::move(record));
    }
    return wrap;
}

} // namespace NvKit
