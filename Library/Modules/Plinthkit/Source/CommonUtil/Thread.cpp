#include "Plinthkit/Source/CommonUtil/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <pthread.h>
#include <thread>

namespace Plinthkit {

bool Thread::isMainThread() {
    const auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void Thread::sycnOnMain(const std::function<void()>& work) {
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(
        app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void Thread::asycnOnChild(std::function<void()> work) {
    if (!isMainThread()) {
        work();
        return;
    }
    // A thread of its own for each piece of work: it may block for a whole device time-out, and it must
    // not hold up other work behind it. Detached, so quitting never waits for a device that hangs.
    std::thread([work = std::move(work)] {
        pthread_setname_np(pthread_self(), "Plinthkit.bg");
        work();
    }).detach();
}

} // namespace Plinthkit
