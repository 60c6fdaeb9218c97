#pragma once

#include "Plinthkit/Source/DataStruct/ConcurrentArray.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <semaphore>

namespace Plinthkit {

// An unbounded first-in first-out queue for any number of producers and consumers. An element is stored
// before the semaphore is signalled and removed only after a successful wait, so the semaphore's count
// never exceeds the number of stored elements.
template <typename Element> class BlockingQueue {
public:
    BlockingQueue() = default;
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    void add(Element element) {
        dataSource.append(std::move(element));
        dataSemaphore.release();
    }

    // Waits without limit for the first element.
    Element take() {
        dataSemaphore.acquire();
        return dataSource.removeFirst();
    }

    // Waits at most `seconds` for the first element; when the wait ends without one, nothing is removed
    // and no element is returned. A wait too long to count in nanoseconds waits without limit.
    std::optional<Element> take(double seconds) {
        const double nanoseconds = seconds * 1'000'000'000.0;
        if (std::isnan(nanoseconds) || nanoseconds <= 0) {
            if (!dataSemaphore.try_acquire()) {
                return std::nullopt;
            }
        } else if (nanoseconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
            dataSemaphore.acquire();
        } else if (!dataSemaphore.try_acquire_for(
                       std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)))) {
            return std::nullopt;
        }
        return dataSource.removeFirst();
    }

private:
    ConcurrentArray<Element> dataSource;
    std::counting_semaphore<> dataSemaphore{0};
};

} // namespace Plinthkit
