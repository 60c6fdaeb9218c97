#include "NvKit/Source/Controller/PageGuard.h"

#include <QCoreApplication>

namespace NvKit {

PageGuard::State::State()
    : context(new QObject) {
    context->setObjectName(QStringLiteral("NvKit.PageGuard.context"));
    // The context belongs to the main thread, where its steps run, whoever makes the guard.
    if (auto* app = QCoreApplication::instance()) {
        context->moveToThread(app->thread());
    }
}

PageGuard::State::~State() {
    context->deleteLater();
}

PageGuard::PageGuard()
    : state(std::make_shared<State>()) {}

PageGuard::~PageGuard() {
    state->pageAlive = false;
}

} // namespace NvKit
