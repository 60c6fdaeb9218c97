/*
 * Asks the X server directly, over a connection of its own, where a Qt window and its
 * window-manager frame lie. windowFrame climbs the window tree from the widget's native window to
 * the child of the root, measures that window with outerRect and translates the window's own
 * origin into root coordinates. availableArea scales Qt's logical screen area into device pixels
 * so that it can be set against those rectangles.
 */
#include "WindowFrame.h"

#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace NolvaneDriver {

namespace {

// The driver's own connection to the program's display, beside the program's.
xcb_connection_t* connection() {
    // Opened once, on the first call, with the display named by DISPLAY. When that attempt fails,
    // every later call gets null and no new connection is tried.
    static xcb_connection_t* const opened = [] {
        xcb_connection_t* made = xcb_connect(nullptr, nullptr);
        return made != nullptr && xcb_connection_has_error(made) == 0 ? made : nullptr;
    }();
    return opened;
}

// xcb replies are allocated with malloc, so each one is released with std::free when it goes out
// of scope.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// The window's outer rectangle, border included, in its parent's coordinates.
QRect outerRect(xcb_connection_t* x, xcb_window_t window) {
    // A failed request gives a null reply and an empty rectangle, which callers test with isNull.
    const Owned<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr), &std::free);
    if (!geometry) {
        return {};
    }
    // The border lies on both sides: a width of 100 with border_width 1 gives 102.
    const int border = 2 * geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + border, geometry->height + border);
}

} // namespace

WindowFrame windowFrame(QWidget* window) {
    xcb_connection_t* x = connection();
    if (x == nullptr) {
        return {};
    }
    // winId gives the widget a native window if it has none yet.
    const auto own = static_cast<xcb_window_t>(window->winId());
    // Up to the window that is a child of the root: the window manager's frame, or the window itself.
    xcb_window_t top = own;
    xcb_window_t root = XCB_WINDOW_NONE;
    // The climb is capped at 16 levels; if the cap is reached, top is the last window the climb
    // reached.
    for (int depth = 0; depth < 16; ++depth) {
        const Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, top), nullptr),
                                                 &std::free);
        if (!tree) {
            return {};
        }
        root = tree->root;
        // The parent is XCB_WINDOW_NONE only for the root itself.
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) {
            break;
        }
        top = tree->parent;
    }
    // top is a child of the root, so its parent's coordinates are screen coordinates.
    const QRect frame = outerRect(x, top);
    const Owned<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, own, root, 0, 0), nullptr),
        &std::free);
    if (frame.isNull() || !origin) {
        return {};
    }
    const QRect inner = outerRect(x, own);
    // framed is true when the climb went above the window's own X window.
    return {frame, QRect(QPoint(origin->dst_x, origin->dst_y), inner.size()), top != own};
}

QRect availableArea(const QWidget* window) {
    const QRect area = window->screen()->availableGeometry();
    const qreal ratio = window->screen()->devicePixelRatio();
    // With a ratio of 1.5, a logical 1281 becomes 1921.5, which lround rounds to 1922.
    const auto device = [ratio](int logical) { return static_cast<int>(std::lround(logical * ratio)); };
    return QRect(device(area.x()), device(area.y()), device(area.width()), device(area.height()));
}

} // namespace NolvaneDriver
