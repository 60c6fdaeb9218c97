#pragma once

#include <functional>

namespace Plinthkit {

// The two thread hops between the Qt main (GUI) thread and the background.
class Thread {
public:
    // On the main thread, runs `work` at once; on any other thread, runs it on the main thread and returns
    // only after it ran, throwing what it threw. Without an application object there is no main loop, and
    // `work` runs inline. A call the application throws away unrun (it is closing) returns without running.
    static void sycnOnMain(const std::function<void()>& work);

    // On the main thread, starts `work` on a background thread and returns at once; on any other thread,
    // runs it at once on the calling thread. Background work may block for long (a device exchange waits
    // up to its read time-out), so each piece runs on a worker of its own (Worker::spawn), not on Qt's
    // small shared pool; what it throws is kept in a future that nobody reads.
    static void asycnOnChild(std::function<void()> work);

    static bool isMainThread();
};

} // namespace Plinthkit
