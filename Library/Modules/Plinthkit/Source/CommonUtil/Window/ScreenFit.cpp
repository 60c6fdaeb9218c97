#include "Plinthkit/Source/CommonUtil/Window/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace Plinthkit {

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
    // The frame that the window system draws round the window, where it is known by now.
    const QWindow* native = window->windowHandle();
    const QMargins frame = native != nullptr ? native->frameMargins() : QMargins();
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    return wanted.boundedTo(room);
}

void fitToScreen(QWidget* window, QSize wanted) {
    window->resize(sizeOnScreen(window, wanted));
    const QScreen* screen = screenFor(window);
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QRect placed(window->pos(), window->size());
    if (const QWidget* parent = window->parentWidget()) {
        placed.moveCenter(parent->window()->frameGeometry().center());
    } else if (!area.contains(placed)) {
        placed.moveCenter(area.center());
    }
    // Inside on every side; a window larger than the area (its minimum is) keeps its top left corner there.
    placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() - placed.width() + 1)));
    placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height() + 1)));
    window->move(placed.topLeft());
}

} // namespace Plinthkit
