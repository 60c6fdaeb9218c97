#pragma once

// Every message the program shows its user is an alert with one button, "Ok", shown through showAlert.
// The alert is a sheet of the window that holds the calling view: a window-modal message box, opened
// without a loop of its own, so the call returns at once and the handler runs when the user closes it.
//
// The seam: showAlert hands the alert to the current AlertPresenter, the message box unless a test
// installed another one (the alert recorder of the window test support), so tests read and answer
// alerts without a real dialog.

#include <QString>
#include <QWidget>
#include <functional>

namespace Plinthkit {

enum class AlertStyle { warning, informational, critical };

// How an alert ended: its button was pressed (Escape presses it too), or the alert was closed without
// it, as the program does with every alert that is open when it quits.
enum class AlertResponse { ok, dismissed };

using AlertHandler = std::function<void(AlertResponse)>;

struct Alert {
    QString title;
    QString message;
    AlertStyle style = AlertStyle::warning;
    AlertHandler handler;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Shows `alert` as a sheet of `window` and returns at once; runs the handler (when there is one) once,
    // when the alert closes. A null window is a free-standing alert: the program's own stop messages when
    // no window is up yet.
    virtual void present(QWidget* window, Alert alert) = 0;

    // Whether someone can answer the alert: false for the message box on a platform without a display
    // (offscreen, minimal), where a program that waited for an answer would wait for ever.
    virtual bool canBeAnswered() const { return true; }

    // The presenter in use: the message box unless a test installed another one.
    static AlertPresenter& current();
    // Installs `presenter` (not owned; null restores the message box). For tests.
    static void setCurrent(AlertPresenter* presenter);
};

// The window that holds `view` when that window is shown; null otherwise.
QWidget* shownWindow(const QWidget* view);

// Shows an alert as a sheet of the window of `view`. A view that is not in a shown window gets nothing
// (a debug line says so) and the handler never runs.
void showAlert(const QWidget* view, const QString& title, const QString& message,
               AlertStyle style = AlertStyle::warning, AlertHandler handler = {});
// The same with the title "Warning".
void showAlert(const QWidget* view, const QString& message);

} // namespace Plinthkit
