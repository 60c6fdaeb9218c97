#pragma once

// The memory layout of one DfuSe alt setting, as its interface name states it:
//
//   "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"
//    @ name           / segment address / groups of count*size unit access, comma separated
//
// Several segments follow one another as "/address/groups". The unit is ' ' (bytes), 'K' or 'M'; the
// access letter is 'a' plus a bit set, less one: bit 0 readable, bit 1 erasable, bit 2 writable ('g' is
// all three, 'a' readable only, 'e' readable and writable). The emulated device takes its pages from here
// and the dfu-util stand-in reads the same name back to erase what the real tool erases.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DfuEmulator {

struct PageGroup {
    std::uint32_t count = 0;
    std::uint32_t size = 0; // bytes
    char access = 'g';
};

struct FlashSegment {
    std::uint32_t address = 0;
    std::vector<PageGroup> groups;
};

struct Page {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    char access = 'g';

    bool readable() const { return ((access - 'a' + 1) & 1) != 0; }
    bool erasable() const { return ((access - 'a' + 1) & 2) != 0; }
    bool writable() const { return ((access - 'a' + 1) & 4) != 0; }
    std::uint64_t end() const { return std::uint64_t(start) + size; }
};

class FlashLayout {
public:
    FlashLayout(std::string name, std::vector<FlashSegment> segments);

    // One segment of `count` equal pages.
    static FlashLayout uniform(std::string name, std::uint32_t address, std::uint32_t count,
                               std::uint32_t size, char access = 'g');
    // The name back into a layout; none when it is not a layout at all.
    static std::optional<FlashLayout> parse(std::string_view interfaceName);

    // The interface name that states this layout.
    std::string interfaceName() const;
    const std::string& name() const { return label; }
    const std::vector<FlashSegment>& segments() const { return parts; }

    std::optional<Page> pageAt(std::uint32_t address) const;

private:
    std::string label;
    std::vector<FlashSegment> parts;
};

} // namespace DfuEmulator
