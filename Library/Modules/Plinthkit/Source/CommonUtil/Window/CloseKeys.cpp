#include "Plinthkit/Source/CommonUtil/Window/CloseKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace Plinthkit {

namespace {

// Sees the keys of every widget before the widget does, and takes those of its window.
class CloseKeysFilter : public QObject {
public:
    CloseKeysFilter(QWidget* window, QList<QKeySequence> keys)
        : QObject(window)
        , window(window)
        , keys(std::move(keys)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || window == nullptr || widget->window() != window) {
            return false;
        }
        if (!keys.contains(QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()))) {
            return false;
        }
        // Taking the override keeps the key from a shortcut of the focus widget; the press that follows
        // then closes the window, once the key has been handled.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
        }
        return true;
    }

private:
    QPointer<QWidget> window;
    QList<QKeySequence> keys;
};

} // namespace

void closeOnKeys(QWidget* window, const QList<QKeySequence>& keys) {
    if (window != nullptr) {
        new CloseKeysFilter(window, keys);
    }
}

} // namespace Plinthkit
