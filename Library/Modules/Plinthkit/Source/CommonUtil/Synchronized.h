#pragma once

#include <mutex>
#include <type_traits>

namespace Plinthkit {

namespace detail {
// The monitor lock of an object: a recursive mutex that exists while some thread holds or waits for it.
void enterMonitor(const void* object);
void exitMonitor(const void* object);
} // namespace detail

// Runs `body` while holding the monitor lock of `object` and returns its result. The lock is recursive
// (the same thread may enter it again) and is left also when `body` throws; the exception passes through.
template <typename Body> decltype(auto) synchronized(const void* object, Body&& body) {
    struct Guard {
        const void* object;
        explicit Guard(const void* o)
            : object(o) {
            detail::enterMonitor(object);
        }
        ~Guard() { detail::exitMonitor(object); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    } guard(object);
    return std::forward<Body>(body)();
}

} // namespace Plinthkit
