#pragma once

// The flash layout that a DfuSe device states in the name of an alt setting, as dfu-util's listing shows
// it:
//
//   "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"
//
// After "@" and the memory's name come one or more segments "/start address/groups"; the groups are
// separated by commas, each "count*size" followed by the unit (' ' or 'B' bytes, 'K' KiB, 'M' MiB) and
// one access letter: 'a' plus a bit set, less one, of readable (1), erasable (2) and writable (4), so 'g'
// is all three and 'a' read-only. Pages lie one after another from the segment's address. dfu-util erases
// every whole page that a write touches, so a write that does not fill its pages must bring the rest of
// them along.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace NvKit {

class DfuMemoryLayout {
public:
    struct Page {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        bool writable = false;
    };
    // Whole pages, one after another.
    struct Span {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
    };

    // None when the name states no layout, or one that does not fit the 32-bit address space.
    static std::optional<DfuMemoryLayout> fromName(const QString& name);

    std::optional<Page> pageAt(std::uint32_t address) const;
    // The pages that the block [address, address + length) touches; none for an empty block or one that
    // reaches outside the layout.
    std::optional<Span> pagesTouched(std::uint32_t address, std::uint64_t length) const;
    // Whether every byte of the block [address, address + length) lies in a writable page; false for an
    // empty block.
    bool writable(std::uint32_t address, std::uint64_t length) const;

private:
    struct Group {
        std::uint64_t start = 0;
        std::uint32_t count = 0;
        std::uint32_t size = 0;
        bool writable = false;
    };
    // Calls `visit` with each page that the block touches, in order, while it returns true; false when the
    // block is empty, reaches outside the layout or `visit` said stop.
    template <typename Visit> bool walk(std::uint32_t address, std::uint64_t length, Visit visit) const;
    std::vector<Group> groups;
};

} // namespace NvKit
