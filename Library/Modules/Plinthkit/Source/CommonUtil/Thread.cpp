#include "Plinthkit/Source/CommonUtil/Thread.h"

#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QCoreApplication>
#include <QThread>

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
    // A worker of its own for each piece of work: it may block for a whole device time-out, and it must
    // not hold up other work behind it.
    Worker::spawn("Plinthkit.child", std::move(work));
}

} // namespace Plinthkit
