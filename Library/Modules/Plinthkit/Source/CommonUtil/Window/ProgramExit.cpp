#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"

#include "Plinthkit/Source/CommonUtil/Window/Alert.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <algorithm>
#include <cstdio>

namespace Plinthkit {

namespace {

// Main thread only, like every caller.
int exitStatus = 0;
bool quitting = false;
bool stopAlertShown = false;

// The window a stop message belongs to: the active one, else the first shown main window.
QWidget* frontWindow() {
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible()) {
        return active;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

void ProgramExit::quit(int status) {
    exitStatus = std::max(exitStatus, status);
    if (quitting) {
        return;
    }
    quitting = true;
    // A window-modal sheet opened with open() has no loop of its own, but a box run with exec() does,
    // and leaving only the main loop would leave that box up and its loop waiting.
    QList<QPointer<QDialog>> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
            open.append(dialog);
        }
    }
    for (const QPointer<QDialog>& dialog : open) {
        if (dialog) {
            dialog->done(QDialog::Rejected);
        }
    }
    // Queued, so that an exit asked for before the main loop runs is not lost, and so that it also
    // reaches a loop that a closed dialog was running.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(exitStatus); }, Qt::QueuedConnection);
    }
}

void ProgramExit::stop(const QString& message, int status) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    exitStatus = std::max(exitStatus, status);
    if (quitting || stopAlertShown) {
        return;
    }
    AlertPresenter& presenter = AlertPresenter::current();
    if (!presenter.canBeAnswered()) {
        quit(status);
        return;
    }
    stopAlertShown = true;
    presenter.present(frontWindow(), {QStringLiteral("Error"), message, AlertStyle::critical,
                                      [status](AlertResponse) { quit(status); }});
}

bool ProgramExit::isQuitting() {
    return quitting;
}

int ProgramExit::status() {
    return exitStatus;
}

} // namespace Plinthkit
