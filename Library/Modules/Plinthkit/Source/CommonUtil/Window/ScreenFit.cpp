#include "Plinthkit/Source/CommonUtil/Window/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace Plinthkit {

namespace {

// The frame that the window system draws round the window, where it is known by now.
QMargins frameOf(const QWidget* window) {
    const QWindow* native = window->windowHandle();
    return native != nullptr ? native->frameMargins() : QMargins();
}

// Where `frame` goes to lie inside `area`, moved as little as it takes; a frame larger than the area (a
// window's minimum may be) keeps its top left corner, the title bar, in it.
QPoint placeInside(const QRect& frame, const QRect& area) {
    return {std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)),
            std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1))};
}

// Watches one window for the events after which its frame or its screen may have changed, and fits the
// window again when either has.
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget* window)
        : QObject(window)
        , window(window) {
        setObjectName(name());
        window->installEventFilter(this);
        followScreen();
    }

    static QString name() { return QStringLiteral("Plinthkit::ScreenKeeper"); }

    // The window has just been fitted with the frame it has now.
    void fitted() { fittedWith = frameOf(window); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window) {
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            // The native window, and with it its screen, exists from the first show on.
            followScreen();
            [[fallthrough]];
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // A window manager frames a window once it is mapped, and tells the frame with the move of the
            // window into it.
            if (frameOf(window) != fittedWith) {
                fitAgain();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void followScreen() {
        QWindow* native = window->windowHandle();
        if (native != nullptr && native != followed) {
            followed = native;
            connect(native, &QWindow::screenChanged, this, &ScreenKeeper::fitAgain);
        }
    }

    // Within the area of the screen the window is on now, with the frame it has now; it moves only when its
    // frame does not lie there.
    void fitAgain() {
        fitted();
        const QScreen* screen = window->screen();
        if (screen == nullptr || window->isMaximized() || window->isFullScreen() || window->isMinimized()) {
            return;
        }
        const QRect area = screen->availableGeometry();
        window->resize(window->size().boundedTo(area.size().shrunkBy(fittedWith)));
        const QRect placed(window->pos(), window->size().grownBy(fittedWith));
        if (!area.contains(placed)) {
            window->move(placeInside(placed, area));
        }
    }

    QWidget* window;
    QPointer<QWindow> followed;
    QMargins fittedWith;
};

} // namespace

QScreen* screenFor(const QWidget* window) {
    const QWidget* parent = window->parentWidget();
    QScreen* screen = parent != nullptr ? parent->window()->screen() : window->screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

QSize sizeOnScreen(const QWidget* window, QSize wanted) {
    const QScreen* screen = screenFor(window);
    if (screen == nullptr) {
        return wanted;
    }
    return wanted.boundedTo(screen->availableGeometry().size().shrunkBy(frameOf(window)));
}

void fitToScreen(QWidget* window, QSize wanted) {
    window->resize(sizeOnScreen(window, wanted));
    if (const QScreen* screen = screenFor(window)) {
        const QRect area = screen->availableGeometry();
        QRect placed(window->pos(), window->size().grownBy(frameOf(window)));
        if (const QWidget* parent = window->parentWidget()) {
            placed.moveCenter(parent->window()->frameGeometry().center());
        } else if (!area.contains(placed)) {
            placed.moveCenter(area.center());
        }
        window->move(placeInside(placed, area));
    }
    keepOnScreen(window);
}

void keepOnScreen(QWidget* window) {
    auto* keeper = static_cast<ScreenKeeper*>(
        window->findChild<QObject*>(ScreenKeeper::name(), Qt::FindDirectChildrenOnly));
    if (keeper == nullptr) {
        keeper = new ScreenKeeper(window);
    }
    keeper->fitted();
}

} // namespace Plinthkit
