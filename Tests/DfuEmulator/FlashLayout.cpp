/*
 * Converts a DfuSe alt setting's name to and from a list of segments, each a start address
 * followed by groups of equal pages, and finds the page that holds an address. interfaceName
 * writes each segment as "/0xADDRESS/" and then comma-separated count*size unit access groups.
 * parse reads that text back through takeNumber and takeGroup, each of which consumes what it
 * reads from the front of a string_view. pageAt walks the segments and groups in order, each group
 * starting where the previous one ended.
 */
#include "DfuEmulator/FlashLayout.h"

#include <charconv>
#include <cstdio>

namespace DfuEmulator {

FlashLayout::FlashLayout(std::string name, std::vector<FlashSegment> segments)
    : label(std::move(name))
    , parts(std::move(segments)) {}

FlashLayout FlashLayout::uniform(std::string name, std::uint32_t address, std::uint32_t count,
                                 std::uint32_t size, char access) {
    return FlashLayout(std::move(name), {FlashSegment{address, {PageGroup{count, size, access}}}});
}

std::string FlashLayout::interfaceName() const {
    std::string text = "@" + label;
    for (const FlashSegment& segment : parts) {
        char address[16];
        // Eight upper-case hex digits: 0x8000000 prints as "/0x08000000/".
        std::snprintf(address, sizeof address, "/0x%08X/", segment.address);
        text += address;
        for (std::size_t i = 0; i < segment.groups.size(); ++i) {
            const PageGroup& group = segment.groups[i];
            std::uint32_t size = group.size;
            char unit = ' ';
            // Takes the largest unit that divides the size evenly: 65536 gives 64 'K', 1048576
            // gives 1 'M', and 16 keeps unit ' ' (bytes).
            if (size % (1024 * 1024) == 0) {
                size /= 1024 * 1024;
                unit = 'M';
            } else if (size % 1024 == 0) {
                size /= 1024;
                unit = 'K';
            }
            char piece[32];
            // Counts are padded to two digits and sizes to three, and only groups after the first
            // get a comma: count 2, size 16 K, access 'g' gives "02*016Kg".
            std::snprintf(piece, sizeof piece, "%s%02u*%03u%c%c", i == 0 ? "" : ",", group.count, size, unit,
                          group.access);
            text += piece;
        }
    }
    return text;
}

namespace {

// Reads a number at the front of `text` (decimal, or hexadecimal after "0x") and drops it from `text`.
std::optional<std::uint32_t> takeNumber(std::string_view& text) {
    int base = 10;
    // std::from_chars takes no "0x" prefix itself, so the prefix is stripped here and only picks
    // the base.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Fails on missing digits and on a value that does not fit 32 bits, and in that case leaves
    // the rest of `text` where the number began.
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    text.remove_prefix(std::size_t(end - text.data()));
    return value;
}

std::optional<PageGroup> takeGroup(std::string_view& text) {
    PageGroup group;
    const auto count = takeNumber(text);
    if (!count || !text.starts_with('*')) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const auto size = takeNumber(text);
    // The size must be followed by the unit and the access letter, which is why "04*016K" with no
    // access letter fails.
    if (!size || text.size() < 2) {
        return std::nullopt;
    }
    // Widened to 64 bits so that, for example, 8192M is caught by the UINT32_MAX check and does
    // not wrap.
    std::uint64_t bytes = *size;
    switch (text[0]) {
    case 'M':
        bytes *= 1024 * 1024;
        break;
    case 'K':
        bytes *= 1024;
        break;
    case ' ':
    case 'B':
        break;
    default:
        return std::nullopt;
    }
    // 'a' to 'g' are the seven non-empty sets of the three access bits. A size of zero is refused
    // because it would make a group with no bytes.
    if (text[1] < 'a' || text[1] > 'g' || bytes == 0 || bytes > UINT32_MAX) {
        return std::nullopt;
    }
    group.count = *count;
    group.size = std::uint32_t(bytes);
    group.access = text[1];
    text.remove_prefix(2);
    return group;
}

} // namespace

// The name is everything between '@' and the first '/', spaces included. At least one segment is
// needed, and any text left after the last group fails the whole parse.
std::optional<FlashLayout> FlashLayout::parse(std::string_view text) {
    if (!text.starts_with('@')) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string name(text.substr(0, slash));
    text.remove_prefix(slash);
    std::vector<FlashSegment> segments;
    while (text.starts_with('/')) {
        text.remove_prefix(1);
        FlashSegment segment;
        const auto address = takeNumber(text);
        if (!address || !text.starts_with('/')) {
            return std::nullopt;
        }
        text.remove_prefix(1);
        segment.address = *address;
        for (;;) {
            const auto group = takeGroup(text);
            if (!group) {
                return std::nullopt;
            }
            segment.groups.push_back(*group);
            if (!text.starts_with(',')) {
                break;
            }
            text.remove_prefix(1);
        }
        segments.push_back(std::move(segment));
    }
    if (segments.empty() || !text.empty()) {
        return std::nullopt;
    }
    return FlashLayout(std::move(name), std::move(segments));
}

// Starts and ends are kept in 64 bits so that a group ending at 4 GiB does not wrap. For segment
// 0x08000000 with 2*16K and 1*64K, address 0x08008000 is not below the first group's end, so it
// lands at index 0 of the next group: a 64 KiB page at 0x08008000.
std::optional<Page> FlashLayout::pageAt(std::uint32_t address) const {
    for (const FlashSegment& segment : parts) {
        std::uint64_t start = segment.address;
        for (const PageGroup& group : segment.groups) {
            const std::uint64_t end = start + std::uint64_t(group.count) * group.size;
            if (address >= start && address < end) {
                const std::uint64_t index = (address - start) / group.size;
                return Page{std::uint32_t(start + index * group.size), group.size, group.access};
            }
            start = end;
        }
    }
    return std::nullopt;
}

} // namespace DfuEmulator
