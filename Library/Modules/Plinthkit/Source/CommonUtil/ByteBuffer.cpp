/*
 * Non-template byte helpers: a 16-bit little-endian write, per-byte bit reversal, splitting into
 * fixed-size pieces, a prefix test and inclusive slicing. Each function stands alone. chunks and
 * subdata return views into the caller's storage, so their results stay valid only while that
 * storage does.
 */
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <algorithm>

namespace Plinthkit {

void setNum(std::span<std::uint8_t> buffer, std::uint16_t value, std::size_t at) {
    // The first test short-circuits before size - at could wrap. For example, size 5 with at 4
    // leaves one byte, so the call is refused.
    if (at >= buffer.size() || buffer.size() - at < 2) {
        throw std::out_of_range("setNum outside the buffer");
    }
    // The low byte goes first, as readNum reads by default: 0x1234 at 0 gives 0x34 then 0x12.
    buffer[at + 1] = static_cast<std::uint8_t>(value >> 8);
    buffer[at] = static_cast<std::uint8_t>(value & 0xFF);
}

std::uint8_t revertBit(std::uint8_t byte) {
    std::uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (byte & (1u << bit)) {
            reversed |= static_cast<std::uint8_t>(0x80u >> bit);
        }
    }
    return reversed;
}

Bytes revertDataByte(ByteView buffer) {
    Bytes reversed(buffer.size());
    std::transform(buffer.begin(), buffer.end(), reversed.begin(), revertBit);
    return reversed;
}

std::vector<ByteView> chunks(ByteView buffer, std::size_t size) {
    if (size == 0) {
        throw std::invalid_argument("chunks needs a positive size");
    }
    std::vector<ByteView> pieces;
    // This is a ceiling division: 10 bytes split by 4 gives three pieces of 4, 4 and 2.
    pieces.reserve((buffer.size() + size - 1) / size);
    for (std::size_t start = 0; start < buffer.size(); start += size) {
        pieces.push_back(buffer.subspan(start, std::min(size, buffer.size() - start)));
    }
    return pieces;
}

bool lessThenEqua(ByteView receiver, std::optional<ByteView> other) {
    if (!other || receiver.empty() || other->size() < receiver.size()) {
        return false;
    }
    return std::equal(receiver.begin(), receiver.end(), other->begin());
}

ByteView subdata(ByteView buffer, std::size_t lower, std::size_t upper) {
    if (lower > upper || upper >= buffer.size()) {
        throw std::out_of_range("subdata outside the buffer");
    }
    return buffer.subspan(lower, upper - lower + 1);
}

} // namespace Plinthkit
