#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace Plinthkit {

// An unbounded first-in first-out queue for any number of producers and consumers. The lock is held for
// one step only, and a step costs the same however long the queue has grown (adding to the back, taking
// from the front), so a slow consumer of a long queue never holds up the threads that add to it. A
// consumer waits without holding the lock; a take ends with an element or, when its wait ends first,
// removes nothing.
template <typename Element> class BlockingQueue {
public:
    BlockingQueue() = default;
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    void add(Element element) {
        {
            std::lock_guard lock(mutex);
            dataSource.push_back(std::move(element));
        }
        available.notify_one();
    }

    // Waits without limit for the first element.
    Element take() {
        std::unique_lock lock(mutex);
        available.wait(lock, [this] { return !dataSource.empty(); });
        return removeFirst();
    }

    // Waits at most `seconds` for the first element; when the wait ends without one, nothing is removed
    // and no element is returned. A wait too long to count in nanoseconds waits without limit.
    std::optional<Element> take(double seconds) {
        const double nanoseconds = seconds * 1'000'000'000.0;
        std::unique_lock lock(mutex);
        const auto filled = [this] { return !dataSource.empty(); };
        if (std::isnan(nanoseconds) || nanoseconds <= 0) {
            if (!filled()) {
                return std::nullopt;
            }
        } else if (nanoseconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
            available.wait(lock, filled);
        } else if (!available.wait_for(lock, std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)),
                                       filled)) {
            return std::nullopt;
        }
        return removeFirst();
    }

    // Waits until there is an element or `stop` is requested, then removes the first elements, as many as
    // there are up to `most` (at least one), in one step. Once `stop` is requested it removes nothing and
    // returns no element.
    std::vector<Element> drain(std::size_t most, std::stop_token stop) {
        std::vector<Element> taken;
        std::unique_lock lock(mutex);
        if (!available.wait(lock, stop, [this] { return !dataSource.empty(); }) || stop.stop_requested()) {
            return taken;
        }
        const std::size_t count = std::min(std::max<std::size_t>(most, 1), dataSource.size());
        taken.reserve(count);
        for (std::size_t n = 0; n < count; ++n) {
            taken.push_back(removeFirst());
        }
        return taken;
    }

private:
    // The lock is held and there is an element.
    Element removeFirst() {
        Element first = std::move(dataSource.front());
        dataSource.pop_front();
        return first;
    }

    std::mutex mutex;
    std::condition_variable_any available;
    std::deque<Element> dataSource;
};

} // namespace Plinthkit
