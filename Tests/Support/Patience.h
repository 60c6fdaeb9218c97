#pragma once

// How long a test waits for what it does not test: a page that settles, a device that answers over the
// mock bus, a tool run that ends. Such a limit is only there so that a fault ends the test rather than
// hangs it, so it is generous, and stretched further by one factor: a build with the sanitizers runs the
// code several times slower, and a machine slower or busier than the developer's must not fail a test.
// A time-out that a test does test stays its own and short, outside all this.
//
//     const auto limit = TestSupport::patient(30s);   // 30 s in a normal build, 90 s under AddressSanitizer
//     ASSERT_TRUE(TestSupport::waitUntil([&] { return page.isIdle(); }, [] {
//     QCoreApplication::processEvents(); }));
//
// The factor is the build's (NOLVANE_SANITIZER_PATIENCE, which cmake sets from NOLVANE_SANITIZE and which
// also scales the test programs' limit in ctest), times the environment variable NOLVANE_TEST_PATIENCE
// when it holds a number of at least 1 (a machine known to be slow).

#include <chrono>
#include <cstdlib>

#ifndef NOLVANE_SANITIZER_PATIENCE
#define NOLVANE_SANITIZER_PATIENCE 1
#endif

namespace TestSupport {

inline double patience() {
    static const double factor = [] {
        double build = NOLVANE_SANITIZER_PATIENCE;
        if (const char* text = std::getenv("NOLVANE_TEST_PATIENCE")) {
            char* end = nullptr;
            const double more = std::strtod(text, &end);
            if (end != text && more >= 1) {
                build *= more;
            }
        }
        return build;
    }();
    return factor;
}

// `limit`, stretched by the patience factor.
template <typename Rep, typename Period>
std::chrono::milliseconds patient(std::chrono::duration<Rep, Period> limit) {
    const double ms = std::chrono::duration<double, std::milli>(limit).count() * patience();
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

// The same in milliseconds as an int, for the Qt calls that take one.
template <typename Rep, typename Period> int patientMs(std::chrono::duration<Rep, Period> limit) {
    return static_cast<int>(patient(limit).count());
}

// Runs `step` until `condition` holds or the patient `limit` has gone, and tells whether it holds.
template <typename Condition, typename Step>
bool waitUntil(Condition condition, Step step, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + patient(limit);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        step();
    }
    return true;
}

} // namespace TestSupport
