#include "Plinthkit/Source/CommonUtil/Window/Alert.h"

#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"

#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>

namespace Plinthkit {

namespace {

constexpr int minimumTextWidth = 380;

QMessageBox::Icon iconOf(AlertStyle style) {
    switch (style) {
    case AlertStyle::informational:
        return QMessageBox::Information;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    case AlertStyle::warning:
        break;
    }
    return QMessageBox::Warning;
}

class MessageBoxPresenter : public AlertPresenter {
public:
    void present(QWidget* window, Alert alert) override {
        auto* box = new QMessageBox(window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(iconOf(alert.style));
        box->setText(alert.title);
        box->setInformativeText(alert.message);
        // The standard button would read "OK"; the program's alerts say "Ok".
        QPushButton* ok = box->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        // A message box sizes itself by its short main text and wraps the message into a narrow column;
        // a floor under its width keeps a sentence or a path on a line or two.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            grid->addItem(new QSpacerItem(minimumTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
        QObject::connect(
            box, &QMessageBox::finished, box, [box, ok, handler = std::move(alert.handler)](int) {
                // Alerts closed because the program quits answer nobody: their handlers would start work
                // that the program no longer does.
                if (!handler || ProgramExit::isQuitting()) {
                    return;
                }
                handler(box->clickedButton() == ok ? AlertResponse::ok : AlertResponse::dismissed);
            });
        box->open();
    }

    bool canBeAnswered() const override {
        const QString platform = QGuiApplication::platformName();
        return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    }
};

MessageBoxPresenter messageBox;
std::atomic<AlertPresenter*> installed{nullptr};

} // namespace

AlertPresenter& AlertPresenter::current() {
    AlertPresenter* presenter = installed.load();
    return presenter != nullptr ? *presenter : messageBox;
}

void AlertPresenter::setCurrent(AlertPresenter* presenter) {
    installed.store(presenter);
}

QWidget* shownWindow(const QWidget* view) {
    if (view == nullptr) {
        return nullptr;
    }
    QWidget* window = view->window();
    return window != nullptr && window->isVisible() ? window : nullptr;
}

void showAlert(const QWidget* view, const QString& title, const QString& message, AlertStyle style,
               AlertHandler handler) {
    QWidget* window = shownWindow(view);
    if (window == nullptr) {
        qDebug().noquote() << "showAlert: the view is in no shown window; not shown:" << title << "/"
                           << message;
        return;
    }
    AlertPresenter::current().present(window, {title, message, style, std::move(handler)});
}

void showAlert(const QWidget* view, const QString& message) {
    showAlert(view, QStringLiteral("Warning"), message);
}

} // namespace Plinthkit
