/*
 * Parses the flash layout that a DfuSe alt setting states in its name into groups of equal pages,
 * then answers questions about blocks of addresses. fromName reads the name with a bounded cursor
 * and lays each group's pages right after the previous group's pages within a segment. pageAt
 * finds the group that holds an address and rounds down to its page. walk steps through a block
 * page by page with pageAt, and pagesTouched and writable are both walks with different visitors,
 * so a gap in the layout fails both alike.
 */
#include "NvKit/Source/Utils/UsbUtils/DfuMemoryLayout.h"

#include "Plinthkit/Source/CommonUtil/Digits.h"

namespace NvKit {

namespace {

// This is 2^32, one past the last 32-bit address; ends are kept in 64 bits so they can equal it
// without wrapping.
constexpr std::uint64_t addressSpace = std::uint64_t(1) << 32;
// This bit of (letter - 'a' + 1) marks a writable page: 'g' gives 7 and has it, 'a' gives 1 and
// does not.
constexpr int writableBit = 4;

// A cursor over the name that reads its pieces and never runs past its end.
class Reader {
public:
    explicit Reader(QStringView text)
        : text(text) {}

    bool atEnd() const { return at >= text.size(); }
    bool take(QChar c) {
        if (!atEnd() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    std::optional<QChar> next() {
        if (atEnd()) {
            return std::nullopt;
        }
        return text[at++];
    }
    bool skipPast(QChar c) {
        const qsizetype found = text.indexOf(c, at);
        if (found < 0) {
            return false;
        }
        at = found + 1;
        return true;
    }
    // A decimal number, or a hexadecimal one after "0x"; at most 32 bits.
    std::optional<std::uint32_t> number() {
        int base = 10;
        if (at + 1 < text.size() && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X')) {
            base = 16;
            at += 2;
        }
        const qsizetype first = at;
        while (!atEnd() && isDigit(text[at], base)) {
            ++at;
        }
        // Leading zeros are plain decimal digits: "016" reads as 16, and the cursor stops on the
        // unit letter after it.
        return Plinthkit::fromDigits<std::uint32_t>(text.sliced(first, at - first).toLatin1().toStdString(),
                                                    base);
    }

private:
    static bool isDigit(QChar c, int base) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (base == 16 && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
    }

    QStringView text;
    qsizetype at = 0;
};

} // namespace

std::optional<DfuMemoryLayout> DfuMemoryLayout::fromName(const QString& name) {
    Reader reader(name);
    // The memory's name between "@" and the first "/" is skipped unread, so it can hold any text
    // except "/".
    if (!reader.take(u'@') || !reader.skipPast(u'/')) {
        return std::nullopt;
    }
    DfuMemoryLayout layout;
    do {
        const auto address = reader.number();
        if (!address || !reader.take(u'/')) {
            return std::nullopt;
        }
        // Each segment restarts at its own address; the groups within it follow on from one
        // another.
        std::uint64_t start = *address;
        do {
            const auto count = reader.number();
            const bool times = reader.take(u'*');
            const auto size = times ? reader.number() : std::nullopt;
            const auto unit = reader.next();
            const auto access = reader.next();
            // Without "*" the size is missing and the name is refused; access must be 'a'..'g',
            // the values 1..7.
            if (!count || !size || !unit || !access || access->unicode() < 'a' || access->unicode() > 'g') {
                return std::nullopt;
            }
            std::uint64_t bytes = *size;
            if (*unit == u'K') {
                bytes *= 1024;
            } else if (*unit == u'M') {
                bytes *= 1024 * 1024;
            } else if (*unit != u' ' && *unit != u'B') {
                return std::nullopt;
            }
            // count fits 32 bits and bytes stays below 2^32 after the check below, so the product
            // cannot overflow 64 bits. For 0x08000000 and 4*16K, end is 0x08010000.
            const std::uint64_t end = start + std::uint64_t(*count) * bytes;
            // Refusing zero-sized pages, pages of 4 GiB or more, and groups past the address space
            // lets pageAt and walk narrow their values to 32 bits.
            if (bytes == 0 || bytes >= addressSpace || end > addressSpace) {
                return std::nullopt;
            }
            // A group of zero pages is accepted but stored nowhere.
            if (*count > 0) {
                const bool writable = ((access->unicode() - 'a' + 1) & writableBit) != 0;
                layout.groups.push_back(Group{start, *count, std::uint32_t(bytes), writable});
            }
            start = end;
        } while (reader.take(u','));
    } while (reader.take(u'/') && !reader.atEnd());
    // Leftover text after the last group refuses the name, and so does a layout with no pages.
    if (!reader.atEnd() || layout.groups.empty()) {
        return std::nullopt;
    }
    return layout;
}

std::optional<DfuMemoryLayout::Page> DfuMemoryLayout::pageAt(std::uint32_t address) const {
    for (const Group& group : groups) {
        // The first group that holds the address wins, so if two segments overlap, the one named
        // earlier is taken.
        const std::uint64_t end = group.start + std::uint64_t(group.count) * group.size;
        if (address >= group.start && address < end) {
            // The address is rounded down to its page. With 16K pages from 0x08000000, address
            // 0x08004100 gives index 1 and page start 0x08004000.
            const std::uint64_t index = (address - group.start) / group.size;
            return Page{std::uint32_t(group.start + index * group.size), group.size, group.writable};
        }
    }
    return std::nullopt;
}

template <typename Visit>
bool DfuMemoryLayout::walk(std::uint32_t address, std::uint64_t length, Visit visit) const {
    const std::uint64_t end = std::uint64_t(address) + length;
    // Rejecting length 0 keeps an empty block from counting as inside the layout or as writable.
    if (length == 0 || end > addressSpace) {
        return false;
    }
    // Page by page to the block's end: a gap in the layout leaves bytes whose page nobody knows.
    for (std::uint64_t reached = address; reached < end;) {
        const auto page = pageAt(std::uint32_t(reached));
        if (!page || !visit(*page)) {
            return false;
        }
        // The walk jumps to the next page's start, so a block that ends mid-page still visits that
        // whole page, once.
        reached = std::uint64_t(page->start) + page->size;
    }
    return true;
}

std::optional<DfuMemoryLayout::Span> DfuMemoryLayout::pagesTouched(std::uint32_t address,
                                                                   std::uint64_t length) const {
    std::optional<Page> first;
    std::uint64_t reached = 0;
    const bool inside = walk(address, length, [&](const Page& page) {
        if (!first) {
            first = page;
        }
        reached = std::uint64_t(page.start) + page.size;
        return true;
    });
    // first is set whenever walk succeeds, because every successful walk visits at least one page.
    // A span of 2^32 bytes does not fit Span::length and is refused.
    if (!inside || reached - first->start >= addressSpace) {
        return std::nullopt;
    }
    // For example, block 0x08003F00 with length 0x200 over 16K pages touches the pages at
    // 0x08000000 and 0x08004000, giving start 0x08000000 and length 0x8000.
    return Span{first->start, std::uint32_t(reached - first->start)};
}

bool DfuMemoryLayout::writable(std::uint32_t address, std::uint64_t length) const {
    // The walk stops at the first read-only page; a block that crosses a gap is also false.
    return walk(address, length, [](const Page& page) { return page.writable; });
}

} // namespace NvKit
