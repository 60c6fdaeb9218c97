#include "NvKit/Source/Controller/PageGuard.h"

#include <QCoreApplication>
#include <mutex>
#include <vector>

namespace NvKit {

PageGuard::State::State()
    : context(new QObject) {
    context->setObjectName(QStringLiteral("NvKit.PageGuard.context"));
    // The context belongs to the main thread, where its steps run, whoever makes the guard.
    if (auto* app = QCoreApplication::instance()) {
        context->moveToThread(app->thread());
    }
}

namespace {

// The contexts of states that went while the application was going, kept where they stay reachable: the
// process is ending.
std::vector<QObject*>& contextsLeftAtExit() {
    static auto* left = new std::vector<QObject*>;
    return *left;
}

} // namespace

PageGuard::State::~State() {
    // While the application goes it empties its event queue under the queue's lock, and a step still
    // queued there may hold the last share of this state: a deletion posted now would wait for that lock
    // for ever. Nothing would run a deletion posted then anyway.
    if (QCoreApplication::closingDown()) {
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        contextsLeftAtExit().push_back(context);
        return;
    }
    context->deleteLater();
}

PageGuard::PageGuard()
    : state(std::make_shared<State>()) {}

PageGuard::~PageGuard() {
    state->pageAlive = false;
}

} // namespace NvKit
