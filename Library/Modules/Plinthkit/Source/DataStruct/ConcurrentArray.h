#pragma once

#include "Plinthkit/Source/CommonUtil/Synchronized.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Plinthkit {

// An array whose every operation holds the monitor lock of the array object, for the one operation only.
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
            dataSource.erase(dataSource.begin());
            return first;
        });
    }

    std::size_t count() const {
        return synchronized(this, [&] { return dataSource.size(); });
    }

private:
    std::vector<Element> dataSource;
};

} // namespace Plinthkit
