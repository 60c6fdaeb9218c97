#include "Plinthkit/Source/CommonUtil/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace Plinthkit {
namespace {

QThreadPool& backgroundPool() {
    // Left alive at exit: its threads may still be inside a device time-out when the program quits.
    static auto* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("Plinthkit.background"));
        p->setMaxThreadCount(256);
        return p;
    }();
    return *pool;
}

} // namespace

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
    QMetaObject::invokeMethod(app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void Thread::asycnOnChild(std::function<void()> work) {
    if (!isMainThread()) {
        work();
        return;
    }
    backgroundPool().start(std::move(work));
}

} // namespace Plinthkit
