#pragma once

#include "NvKit/Source/Model/RomFile/VrlxRecard.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace NvKit {

// The records of a ROM image in flashing order, their bytes end to end in one buffer: an image costs its
// own bytes and a few words per record, not an allocation per record. Each record's index is its position.
class VrlxRecords {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = VrlxRecordView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = VrlxRecordView;

        Iterator() = default;
        Iterator(const VrlxRecords* records, std::size_t at)
            : records(records)
            , at(at) {}
        VrlxRecordView operator*() const { return (*records)[at]; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++at;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at == b.at; }

    private:
        const VrlxRecords* records = nullptr;
        std::size_t at = 0;
    };

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    VrlxRecordView operator[](std::size_t index) const;
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, entries.size()}; }

    // Adds a record after the others.
    void append(std::uint32_t addr, std::uint32_t length, std::int8_t encryptId, Plinthkit::ByteView data);
    // Makes room for this many records holding this many bytes in all, so the buffers need not move while
    // they fill (room that is never written costs no memory).
    void reserve(std::size_t records, std::size_t bytes);
    void clear();

private:
    struct Entry {
        std::size_t offset; // where its bytes begin; they end where the next record's begin
        std::uint32_t addr;
        std::uint32_t length;
        std::int8_t encryptId;
    };

    Plinthkit::Bytes bytes;
    std::vector<Entry> entries;
};

// A ROM image file of a package: the image's start address and length, and its records in flashing order.
// RomImageReader reads one from its file.
class VrlxRomWrap {
public:
    std::uint32_t startAddr = 0;
    std::uint32_t len = 0;
    VrlxRecords datas;
};

} // namespace NvKit
