#pragma once

// Integer reads and writes, bit reversal, slicing and prefix comparison on byte buffers. Owned bytes are
// `Bytes`; views are `ByteView`, and an offset counts from the view's first byte, so a view into a larger
// buffer (a received frame's payload) is addressed from its own start.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace Plinthkit {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Reads a T from sizeof(T) bytes at offset `at`. With `bigEnd` true (the default, and what every device
// number uses) the bytes are combined little-endian: the byte at `at` is the least significant. With
// `bigEnd` false they are combined big-endian. The flag reads the other way from its name; keep it so.
// Returns no value when the bytes do not lie inside the buffer.
template <std::integral T> std::optional<T> readNum(ByteView buffer, std::size_t at, bool bigEnd = true) {
    constexpr std::size_t width = sizeof(T);
    if (at > buffer.size() || buffer.size() - at < width) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t index = bigEnd ? at + width - 1 - i : at + i;
        value = (value << 8) | buffer[index];
    }
    return static_cast<T>(value);
}

// As readNum, for callers that have checked the length: reading outside the buffer is a caller error and
// throws std::out_of_range instead of touching memory outside it.
template <std::integral T> T getNum(ByteView buffer, std::size_t at, bool bigEnd = true) {
    if (auto value = readNum<T>(buffer, at, bigEnd)) {
        return *value;
    }
    throw std::out_of_range("getNum outside the buffer");
}

// Writes a 16-bit value at index `at`: the high byte to `at + 1`, the low byte to `at`. The length does
// not change; both indices must exist (std::out_of_range otherwise).
void setNum(std::span<std::uint8_t> buffer, std::uint16_t value, std::size_t at);

// Appends the value's bytes, least significant first, as many as the type is wide.
template <std::unsigned_integral T> void append(Bytes& buffer, T number) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        buffer.push_back(static_cast<std::uint8_t>((static_cast<std::uint64_t>(number) >> (8 * i)) & 0xFF));
    }
}

inline void append(Bytes& buffer, ByteView bytes) {
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

// The byte with its bit order reversed (bit 0 with bit 7, 1 with 6, 2 with 5, 3 with 4).
std::uint8_t revertBit(std::uint8_t byte);

// A new buffer of the same length whose every byte has its bit order reversed.
Bytes revertDataByte(ByteView buffer);

// Consecutive pieces of `size` bytes (the last holds the remainder); views into `buffer`. An empty
// buffer gives no piece. A size of 0 is refused with std::invalid_argument.
std::vector<ByteView> chunks(ByteView buffer, std::size_t size);

// Whether `receiver` is a prefix of `other`: false when `other` is absent, when `receiver` is empty or
// when `other` is shorter.
bool lessThenEqua(ByteView receiver, std::optional<ByteView> other);

// The bytes at offsets lower through upper, both included (std::out_of_range outside the buffer).
ByteView subdata(ByteView buffer, std::size_t lower, std::size_t upper);

} // namespace Plinthkit
