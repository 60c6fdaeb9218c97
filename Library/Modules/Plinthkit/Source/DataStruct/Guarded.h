#pragma once

#include <mutex>
#include <utility>

namespace Plinthkit {

// A value read and replaced whole under its own lock: settings that tests change while other threads
// read them.
template <typename T> class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T initial)
        : value(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(mutex);
        return value;
    }

    void set(T replacement) {
        std::lock_guard lock(mutex);
        value = std::move(replacement);
    }

private:
    mutable std::mutex mutex;
    T value{};
};

} // namespace Plinthkit
