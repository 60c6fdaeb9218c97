#pragma once

#include "Plinthkit/Source/CommonUtil/Synchronized.h"

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <utility>

namespace Plinthkit {

// An array whose every operation holds the monitor lock of the array object, for the one operation only.
// Removing the first element costs the same however many follow it.
template <typename Element> class ConcurrentArray {
public:
    ConcurrentArray() = default;
    ConcurrentArray(const ConcurrentArray&) = delete;
    ConcurrentArray& operator=(const ConcurrentArray&) = delete;

    void append(Element element) {
        synchronized(this, [&] { dataSource.push_back(std::move(element)); });
    }

    // The array must not be empty; removing from an empty array is a caller error and throws.
    Element removeFirst() {
        return synchronized(this, [&] {
            if (dataSource.empty()) {
                throw std::logic_error("ConcurrentArray::removeFirst on an empty array");
            }
            Element first = std::move(dataSource.front());
            dataSource.pop_front();
            return first;
        });
    }

    std::size_t count() const {
        return synchronized(this, [&] { return dataSource.size(); });
    }

private:
    std::deque<Element> dataSource;
};

} // namespace Plinthkit
