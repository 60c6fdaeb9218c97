/*
 * Keeps records as small entries into one shared byte buffer, each record's bytes ending where the
 * next one's begin.
 */
#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"

namespace NvKit {

VrlxRecordView VrlxRecords::operator[](std::size_t index) const {
    const Entry& entry = entries.at(index);
    // The last record ends at the buffer's end; entries.at throws for an index past size().
    const std::size_t end = index + 1 < entries.size() ? entries[index + 1].offset : bytes.size();
    return {entry.addr, entry.length, entry.encryptId,
            Plinthkit::ByteView(bytes).subspan(entry.offset, end - entry.offset), static_cast<int>(index)};
}

void VrlxRecords::append(std::uint32_t addr, std::uint32_t length, std::int8_t encryptId,
                         Plinthkit::ByteView data) {
    // The offset is taken before the insert, so it is where this record's bytes start.
    entries.push_back({bytes.size(), addr, length, encryptId});
    bytes.insert(bytes.end(), data.begin(), data.end());
}

void VrlxRecords::reserve(std::size_t records, std::size_t byteCount) {
    entries.reserve(records);
    bytes.reserve(byteCount);
}

void VrlxRecords::clear() {
    entries.clear();
    bytes.clear();
}

} // namespace NvKit
