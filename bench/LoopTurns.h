#pragma once

// How long the main thread is kept from its events while something runs: call turn() at every turn of its
// event loop (from a timer of no interval); the longest time between two turns, the first counted from
// the making of the object, is the longest the window could not answer.

#include <QElapsedTimer>
#include <algorithm>

namespace BenchSupport {

class LoopTurns {
public:
    LoopTurns() { clock.start(); }

    void turn() {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++count;
    }

    double longestMs() const { return static_cast<double>(longest) / 1e6; }
    double elapsedSeconds() const { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }
    long turns() const { return count; }

private:
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    long count = 0;
};

} // namespace BenchSupport
