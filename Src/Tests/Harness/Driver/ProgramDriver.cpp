// The test-only driver of the program's widgets. The harness preloads this library into the program
// (LD_PRELOAD, beside umockdev's library) and names a local socket in NOLVANE_DRIVER_SOCKET. When the
// program makes its application object the driver connects there, says hello, and carries out the
// harness's commands on the main thread: one JSON object a line each way, every command answered at once
// (the harness does the waiting). Nothing of it is linked into the program, and without the variable it
// does nothing; the program's own code runs as in a normal start. Input goes in as the window system
// would send it: mouse and key events to the program's windows at a widget's place.
//
// Commands ({"id": n, "op": ..., ...}; answer {"id": n, "ok": true, ...} or {"ok": false, "error": ...}),
// selectors as WidgetQuery.h describes:
//   windows                       the shown windows: class, name, title, rect, modal
//   find {sel}                    every match: class, name, text, enabled, rect
//   texts {sel}                   the match and its shown descendants with their texts
//   property {sel, name}          a Qt property of the one match, as JSON
//   click {sel, at?, button?}     a click on the one match (at: a point in it, default its centre)
//   drag {sel, from, to, steps?}  press, moves and release over the one match (points in it)
//   type {sel, text, replace?}    a click on the field, then the keys (replace: select all first)
//   key {sel?, key}               one key ("Return", "Escape", "Tab", "Alt+H", "Ctrl+W" or a character) to
//                                 the match, or to the focus widget of the match's window (default: the
//                                 active one), the window made active first
//   focused                       the widget that has the keyboard focus (null: none)
//   menu {path}                   the menu bar's entry, then the item in its menu
//   choose {sel, text}            the item of a combo box or the tab of a tab bar with that text
//   tabs {sel}                    the tabs of a tab bar: text, whether current, rect
//   grab {sel?, file}             the screen area of the one match (default: the main window) as PNG
//   look {sel?}                   layout faults in a window (LookCheck.h)
//   screen {sel?, framed?}        the window's frame, its frame at its minimum size and its screen's area
//                                 for windows, as the X server has them (WindowFrame.h); framed: a window
//                                 manager frames the windows, whose frames are waited for
//   resize {sel?, size?, framed?} the window resized to [w, h] (none: to its minimum size); as screen
//   tabWalk {sel?}                Tab pressed through the window until the focus comes round again: each
//                                 widget it stops at, with its accessible name and whether its focus shows
//   progress                      every progress bar shown so far with the values it took, and its window's
//                                 texts, layout faults, frame and screen area (as screen) when it was full
//   watchProgress {file, atLeast, main?}  grab the window of the next bar to reach atLeast percent (main:
//                                 the main window's screen area instead, with the bar's window over it);
//                                 several may wait at once
#include "LookCheck.h"
#include "WidgetQuery.h"
#include "WindowFrame.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace NolvaneDriver {

namespace {

constexpr const char* socketVariable = "NOLVANE_DRIVER_SOCKET";

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QWidget* theOne(const QJsonObject& selector) {
    const QList<QWidget*> found = matching(selector);
    if (found.size() != 1) {
        throw Failure(QStringLiteral("%1 widgets match %2")
                          .arg(found.size())
                          .arg(QString::fromUtf8(QJsonDocument(selector).toJson(QJsonDocument::Compact)))
                          .toStdString());
    }
    return found.front();
}

QWidget* mainWindow() {
    for (QWidget* window : shownWindows()) {
        if (qobject_cast<QMainWindow*>(window) != nullptr) {
            return window;
        }
    }
    throw Failure("no main window is shown");
}

QPoint pointIn(const QWidget* widget, const QJsonValue& at) {
    if (at.isArray()) {
        const QJsonArray point = at.toArray();
        return QPoint(point.at(0).toInt(), point.at(1).toInt());
    }
    return widget->rect().center();
}

// Where a mouse event for `widget` goes: its window, at the widget's point in window coordinates. A
// window that a modal dialog blocks takes no input, as for a user.
QWindow* windowFor(QWidget* widget, QPoint& point) {
    QWidget* window = widget->window();
    point = widget->mapTo(window, point);
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) {
        throw Failure("the widget's window is not shown");
    }
    QWindow* modal = QGuiApplication::modalWindow();
    if (modal != nullptr && modal != handle && !QApplication::activePopupWidget()) {
        bool blocked = modal->modality() == Qt::ApplicationModal;
        for (QWindow* parent = modal->transientParent(); parent != nullptr;
             parent = parent->transientParent()) {
            blocked = blocked || parent == handle;
        }
        if (blocked) {
            throw Failure(QStringLiteral("a modal window (\"%1\") blocks the widget's window")
                              .arg(modal->title())
                              .toStdString());
        }
    }
    return handle;
}

Qt::MouseButton buttonOf(const QJsonObject& command) {
    return command.value("button").toString() == "right" ? Qt::RightButton : Qt::LeftButton;
}

// A user scrolls to what is out of view before pointing at it: every scroll area round the widget
// brings the point (in the widget) into view.
void reveal(QWidget* widget, QPoint point) {
    for (QWidget* up = widget->parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(widget)) {
            const QPoint inside = widget->mapTo(area->widget(), point);
            area->ensureVisible(inside.x(), inside.y(), 20, 20);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void clickAt(QWidget* widget, QPoint point, Qt::MouseButton button = Qt::LeftButton) {
    reveal(widget, point);
    QWindow* window = windowFor(widget, point);
    QTest::mouseClick(window, button, Qt::NoModifier, point);
}

// Paints every shown window now, so that the screen holds what the widgets say.
void paintAll() {
    QCoreApplication::processEvents();
    for (QWidget* window : shownWindows()) {
        window->repaint();
    }
    QCoreApplication::processEvents();
}

QRect grabInto(const QWidget* widget, const QString& file) {
    const QRect area = screenRect(widget);
    // Taken relative to the window's own origin: on a scaled screen a window manager may place a window at
    // an odd screen pixel, which its rounded position in the program's units misses by one, while every
    // widget's place inside the window is exact.
    const QWidget* window = widget->window();
    const QPoint within = area.topLeft() - window->mapToGlobal(QPoint(0, 0));
    const QPixmap shot =
        widget->screen()->grabWindow(window->winId(), within.x(), within.y(), area.width(), area.height());
    if (shot.isNull() || !shot.save(file, "PNG")) {
        throw Failure("cannot save the picture " + file.toStdString());
    }
    return area;
}

// Every progress bar that shows is followed: the values it takes, and the texts of its window when it
// reaches its maximum (read just after the change, when the window has set its texts too).
class ProgressWatch : public QObject {
public:
    ProgressWatch()
        : QObject(QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* bar = qobject_cast<QProgressBar*>(watched); bar != nullptr && !bars.count(bar)) {
                follow(bar);
            }
        }
        return false;
    }

    void grabWhen(const QString& file, int atLeast, bool mainWindowArea) {
        pending.push_back({file, atLeast, mainWindowArea});
    }

private:
    struct Grab {
        QString file;
        int atLeast = 0;
        bool mainWindowArea = false;
        QProgressBar* bar = nullptr; // a picture of a full bar stays with the bar that filled first
    };

    // The bar's window drawn from itself (the alert that follows a finished download may already cover
    // it on the screen), or the main window's screen area with the bar's window over it.
    static void save(const Grab& grab, QWidget* window) {
        if (!window->isVisible()) {
            return;
        }
        try {
            if (grab.mainWindowArea) {
                paintAll();
                grabInto(mainWindow(), grab.file);
            } else if (!window->grab().save(grab.file, "PNG")) {
                throw Failure("cannot save the picture " + grab.file.toStdString());
            }
        } catch (const Failure& failure) {
            std::fprintf(stderr, "driver: %s\n", failure.what());
        }
    }

    struct Seen {
        QString name;
        QString window;
        QJsonArray values;
        QJsonArray textsAtFull;
        QJsonArray faultsAtFull;
        QJsonArray frameAtFull;
        QJsonArray availableAtFull;
        int order = 0;
    };

    void follow(QProgressBar* bar) {
        Seen& seen = bars[bar];
        seen.name = bar->objectName();
        seen.window = QString::fromLatin1(bar->window()->metaObject()->className());
        seen.order = ++followed;
        QPointer<QProgressBar> guarded(bar);
        connect(bar, &QProgressBar::valueChanged, this, [this, guarded](int value) {
            if (!guarded) {
                return;
            }
            bars[guarded].values.append(value);
            const bool full = guarded->maximum() > 0 && value == guarded->maximum();
            std::vector<Grab> due;
            if (guarded->maximum() > 0) {
                for (auto grab = pending.begin(); grab != pending.end();) {
                    if (value < grab->atLeast || (grab->bar != nullptr && grab->bar != guarded)) {
                        ++grab;
                        continue;
                    }
                    due.push_back(*grab);
                    // A picture of the full bar is taken again each time that bar fills (a download may fill
                    // it once per step), so the last one shows how the download ended.
                    if (grab->atLeast >= guarded->maximum()) {
                        grab->bar = guarded;
                        ++grab;
                    } else {
                        grab = pending.erase(grab);
                    }
                }
            }
            if (!full && due.empty()) {
                return;
            }
            if (full) {
                // Where the window lies is known now; a sheet that closes as soon as its bar is full may be
                // gone before the queued look below.
                bars[guarded].frameAtFull = rectJson(windowFrame(guarded->window()).frame);
                bars[guarded].availableAtFull = rectJson(availableArea(guarded->window()));
            }
            // Queued: the window sets its texts after the bar's value.
            QMetaObject::invokeMethod(
                this,
                [this, guarded, full, due] {
                    if (!guarded) {
                        return;
                    }
                    QWidget* window = guarded->window();
                    // Its layout as it stands once the new texts have been laid out.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    if (full) {
                        QJsonArray texts;
                        for (QWidget* widget : window->findChildren<QWidget*>()) {
                            if (!textOf(widget).isEmpty() && widget != guarded) {
                                texts.append(textOf(widget));
                            }
                        }
                        bars[guarded].textsAtFull = texts;
                        bars[guarded].faultsAtFull = QJsonArray::fromStringList(layoutFaults(window));
                        bars[guarded].frameAtFull = rectJson(windowFrame(window).frame);
                        bars[guarded].availableAtFull = rectJson(availableArea(window));
                    }
                    for (const Grab& grab : due) {
                        save(grab, window);
                    }
                },
                Qt::QueuedConnection);
        });
        connect(bar, &QObject::destroyed, this, [this, bar] {
            retired.push_back(bars.extract(bar).mapped());
            pending.erase(std::remove_if(pending.begin(), pending.end(),
                                         [bar](const Grab& grab) { return grab.bar == bar; }),
                          pending.end());
        });
    }

    std::map<QProgressBar*, Seen> bars;
    std::vector<Seen> retired;
    int followed = 0;
    std::vector<Grab> pending;

public:
    QJsonArray reportAll() const {
        QJsonArray all;
        std::vector<const Seen*> ordered;
        for (const Seen& seen : retired) {
            ordered.push_back(&seen);
        }
        for (const auto& entry : bars) {
            ordered.push_back(&entry.second);
        }
        // In the order they first showed, gone or not.
        std::sort(ordered.begin(), ordered.end(),
                  [](const Seen* a, const Seen* b) { return a->order < b->order; });
        for (const Seen* seen : ordered) {
            all.append(QJsonObject{{"name", seen->name},
                                   {"window", seen->window},
                                   {"values", seen->values},
                                   {"textsAtFull", seen->textsAtFull},
                                   {"faultsAtFull", seen->faultsAtFull},
                                   {"frameAtFull", seen->frameAtFull},
                                   {"availableAtFull", seen->availableAtFull}});
        }
        return all;
    }
};

// A key as a user names it: a character, or a key sequence in Qt's portable form ("Return", "Alt+H").
QKeyCombination keyNamed(const QString& name) {
    if (name.size() == 1) {
        return QKeyCombination(static_cast<Qt::Key>(name.at(0).toUpper().unicode()));
    }
    const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) {
        throw Failure("no key " + name.toStdString());
    }
    return sequence[0];
}

// A click into a window activates it on a desktop. The driver's events do not pass through a window
// manager (and mostly none runs), and a window that is not active gives no widget the focus, so it is made
// active as the user's click would.
void activate(QWidget* window) {
    if (!window->isActiveWindow()) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window, 5000)) {
            throw Failure("the window does not become active");
        }
    }
}

// The window on its screen as the X server has it, in the screen's device pixels: its frame, the frame at
// the window's minimum size, and the screen's area for windows. Under a window manager (`framed`) it waits
// for the frame, which comes a moment after the window appears, and gives the program and the window
// manager a moment to fit the window into the area with it.
QJsonObject screenOf(QWidget* window, bool framed) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect available = availableArea(window);
    if (framed) {
        if (!QTest::qWaitFor([&] { return windowFrame(window).framed; }, 5000)) {
            throw Failure("the window manager put no frame round the window");
        }
        // Where it does not come to lie there, it is reported where it is.
        static_cast<void>(
            QTest::qWaitFor([&] { return available.contains(windowFrame(window).frame); }, 3000));
    }
    const WindowFrame placed = windowFrame(window);
    const qreal ratio = window->devicePixelRatioF();
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QSize frameAtMinimum = QSize(static_cast<int>(std::ceil(minimum.width() * ratio)),
                                       static_cast<int>(std::ceil(minimum.height() * ratio))) +
                                 placed.frame.size() - placed.window.size();
    return {{"frame", rectJson(placed.frame)},
            {"minimum", QJsonArray{frameAtMinimum.width(), frameAtMinimum.height()}},
            {"available", rectJson(available)},
            {"ratio", ratio}};
}

// What a screen reader says of the focused widget: its name, or that of its part with the focus (the
// current tab of a tab bar).
QString accessibleNameOf(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr) {
        return {};
    }
    const QString name = accessible->text(QAccessible::Name);
    QAccessibleInterface* part = accessible->focusChild();
    return name.isEmpty() && part != nullptr && part != accessible ? part->text(QAccessible::Name) : name;
}

// Each widget that Tab stops at in the window, in order, until the focus comes round to the first again:
// what it is, its accessible name, and whether it looks any different with the focus than without.
QJsonArray tabWalk(QWidget* window) {
    activate(window);
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    QCoreApplication::processEvents();
    // How each widget that can take the focus looks without it.
    std::map<QWidget*, QImage> unfocused;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) != 0) {
            unfocused[widget] = widget->grab().toImage();
        }
    }
    QJsonArray stops;
    QWidget* first = nullptr;
    for (int step = 0; step < 200; ++step) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from != nullptr ? from : window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr || focused == first) {
            break;
        }
        if (first == nullptr) {
            first = focused;
        }
        QJsonObject stop = describe(focused);
        stop.insert("accessibleName", accessibleNameOf(focused));
        // Drawn from the widget itself, so that a scroll that brings it into view does not count.
        const auto before = unfocused.find(focused);
        stop.insert("focusShows", before == unfocused.end() || before->second != focused->grab().toImage());
        stops.append(stop);
        if (focused == from) {
            // The widget keeps the focus: Tab is its own key (a text field that takes tabs).
            break;
        }
    }
    return stops;
}

class Driver : public QObject {
public:
    explicit Driver(const QString& path)
        : QObject(QCoreApplication::instance()) {
        connect(&socket, &QLocalSocket::readyRead, this, &Driver::readCommands);
        // The harness has gone: the program is left to end as the harness ends it.
        socket.connectToServer(path);
        if (!socket.waitForConnected(10000)) {
            std::fprintf(stderr, "driver: cannot reach the harness at %s\n", path.toLocal8Bit().constData());
            return;
        }
        send(QJsonObject{{"hello", static_cast<qint64>(::getpid())}});
    }

private:
    void readCommands() {
        while (socket.canReadLine()) {
            const QJsonObject command = QJsonDocument::fromJson(socket.readLine()).object();
            QJsonObject answer;
            try {
                answer = carryOut(command);
                answer.insert("ok", true);
            } catch (const std::exception& failure) {
                answer = {{"ok", false}, {"error", QString::fromStdString(failure.what())}};
            }
            answer.insert("id", command.value("id"));
            send(answer);
        }
    }

    void send(const QJsonObject& message) {
        socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        socket.flush();
    }

    QJsonObject carryOut(const QJsonObject& command) {
        const QString op = command.value("op").toString();
        const QJsonObject selector = command.value("sel").toObject();
        if (op == "windows") {
            QJsonArray windows;
            for (QWidget* window : shownWindows()) {
                QJsonObject entry = describe(window);
                entry.insert("modal", window->isModal() || window->windowModality() != Qt::NonModal);
                windows.append(entry);
            }
            return {{"windows", windows}};
        }
        if (op == "find") {
            QJsonArray found;
            for (QWidget* widget : matching(selector)) {
                found.append(describe(widget));
            }
            return {{"found", found}};
        }
        if (op == "texts") {
            QJsonArray texts;
            QWidget* root = theOne(selector);
            QList<QWidget*> widgets{root};
            widgets += root->findChildren<QWidget*>();
            for (QWidget* widget : widgets) {
                if (widget->isVisible() && !textOf(widget).isEmpty()) {
                    texts.append(describe(widget));
                }
            }
            return {{"texts", texts}};
        }
        if (op == "property") {
            const QVariant value = theOne(selector)->property(command.value("name").toString().toLatin1());
            return {{"value", QJsonValue::fromVariant(value)}};
        }
        if (op == "click") {
            QWidget* widget = theOne(selector);
            clickAt(widget, pointIn(widget, command.value("at")), buttonOf(command));
            return {};
        }
        if (op == "drag") {
            drag(theOne(selector), command);
            return {};
        }
        if (op == "type") {
            QWidget* field = theOne(selector);
            // Without the focus some fields take their text otherwise (a file dialog replaces the typed
            // path with the name of the file it selects).
            activate(field->window());
            clickAt(field, field->rect().center());
            // A window manager may still be settling the focus of a window that has just opened: the
            // window is made active again until the field that the click gave the focus has it.
            const bool focused = QTest::qWaitFor(
                [field] {
                    if (!field->window()->isActiveWindow()) {
                        field->window()->activateWindow();
                    }
                    return field->hasFocus();
                },
                5000);
            if (!focused) {
                throw Failure("the field does not take the focus");
            }
            if (command.value("replace").toBool()) {
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            }
            QTest::keyClicks(field, command.value("text").toString());
            return {};
        }
        if (op == "key") {
            // To the widget named, or, when that is a window (or none is named: the active window, else the
            // main window), to the widget with the focus there, as the window system sends keys.
            QWidget* named = selector.isEmpty() ? nullptr : theOne(selector);
            QWidget* window = named != nullptr                          ? named->window()
                              : QApplication::activeWindow() != nullptr ? QApplication::activeWindow()
                                                                        : mainWindow();
            if (window->windowType() != Qt::Popup) {
                activate(window);
            }
            QWidget* target = named != nullptr && !named->isWindow() ? named : QApplication::focusWidget();
            if (target == nullptr || target->window() != window) {
                target = window;
            }
            const QKeyCombination key = keyNamed(command.value("key").toString());
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
            return {};
        }
        if (op == "focused") {
            QWidget* focused = QApplication::focusWidget();
            return {{"widget", focused != nullptr ? QJsonValue(describe(focused)) : QJsonValue()}};
        }
        if (op == "menu") {
            openMenu(command.value("path").toArray());
            return {};
        }
        if (op == "tabs") {
            auto* bar = qobject_cast<QTabBar*>(theOne(selector));
            if (bar == nullptr) {
                throw Failure("not a tab bar");
            }
            QJsonArray tabs;
            for (int i = 0; i < bar->count(); ++i) {
                tabs.append(QJsonObject{{"text", bar->tabText(i).remove(QLatin1Char('&'))},
                                        {"enabled", i == bar->currentIndex()},
                                        {"rect", rectJson(QRect(bar->mapToGlobal(bar->tabRect(i).topLeft()),
                                                                bar->tabRect(i).size()))}});
            }
            return {{"tabs", tabs}};
        }
        if (op == "choose") {
            choose(theOne(selector), command.value("text").toString());
            return {};
        }
        if (op == "grab") {
            QWidget* widget = selector.isEmpty() ? mainWindow() : theOne(selector);
            // The picture is taken from the screen: a window the display has not mapped yet shows nothing.
            if (!QTest::qWaitForWindowExposed(widget->window(), 5000)) {
                throw Failure("the window is not on the screen");
            }
            paintAll();
            return {{"rect", rectJson(grabInto(widget, command.value("file").toString()))}};
        }
        if (op == "look") {
            QWidget* window = selector.isEmpty() ? mainWindow() : theOne(selector);
            return {{"faults", QJsonArray::fromStringList(layoutFaults(window))}};
        }
        if (op == "screen") {
            return screenOf(selector.isEmpty() ? mainWindow() : theOne(selector)->window(),
                            command.value("framed").toBool());
        }
        if (op == "resize") {
            QWidget* window = selector.isEmpty() ? mainWindow() : theOne(selector)->window();
            const QJsonValue size = command.value("size");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QSize wanted = size.isArray()
                                     ? QSize(size.toArray().at(0).toInt(), size.toArray().at(1).toInt())
                                     : window->minimumSize().expandedTo(window->minimumSizeHint());
            window->resize(wanted);
            // The display takes the new size a moment later, and shows the window again at it.
            const QSize expected = wanted.expandedTo(window->minimumSize()).boundedTo(window->maximumSize()) *
                                   window->devicePixelRatioF();
            if (!QTest::qWaitFor(
                    [&] {
                        return windowFrame(window).window.size() == expected &&
                               window->windowHandle()->isExposed();
                    },
                    5000)) {
                throw Failure("the window does not take its new size");
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            paintAll();
            return screenOf(window, command.value("framed").toBool());
        }
        if (op == "tabWalk") {
            return {{"stops", tabWalk(selector.isEmpty() ? mainWindow() : theOne(selector)->window())}};
        }
        if (op == "progress") {
            return {{"bars", progress.reportAll()}};
        }
        if (op == "watchProgress") {
            progress.grabWhen(command.value("file").toString(), command.value("atLeast").toInt(),
                              command.value("main").toBool());
            return {};
        }
        throw Failure("no command " + op.toStdString());
    }

    void drag(QWidget* widget, const QJsonObject& command) {
        QPoint from = pointIn(widget, command.value("from"));
        QPoint to = pointIn(widget, command.value("to"));
        reveal(widget, from);
        QPoint start = from;
        QWindow* window = windowFor(widget, start);
        const QPoint offset = start - from;
        const int steps = std::max(1, command.value("steps").toInt(8));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from + offset);
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(window, from + offset + (to - from) * i / steps);
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to + offset);
    }

    void openMenu(const QJsonArray& path) {
        auto* bar = mainWindow()->findChild<QMenuBar*>();
        if (bar == nullptr || path.size() != 2) {
            throw Failure("a menu path is a menu bar entry and an item, under a menu bar");
        }
        QAction* entry = nullptr;
        for (QAction* action : bar->actions()) {
            if (action->text().remove(QLatin1Char('&')) == path.at(0).toString()) {
                entry = action;
            }
        }
        if (entry == nullptr || entry->menu() == nullptr) {
            throw Failure("no menu " + path.at(0).toString().toStdString());
        }
        clickAt(bar, bar->actionGeometry(entry).center());
        QMenu* menu = entry->menu();
        if (!menu->isVisible()) {
            throw Failure("the menu " + path.at(0).toString().toStdString() + " did not open");
        }
        for (QAction* item : menu->actions()) {
            if (item->text().remove(QLatin1Char('&')) == path.at(1).toString()) {
                clickAt(menu, menu->actionGeometry(item).center());
                return;
            }
        }
        throw Failure("no item " + path.at(1).toString().toStdString());
    }

    void choose(QWidget* widget, const QString& text) {
        if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->tabText(i).remove(QLatin1Char('&')) == text) {
                    clickAt(tabs, tabs->tabRect(i).center());
                    return;
                }
            }
            throw Failure("no tab " + text.toStdString());
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            const int index = combo->findText(text);
            if (index < 0) {
                throw Failure("no item " + text.toStdString());
            }
            clickAt(combo, combo->rect().center());
            QAbstractItemView* list = combo->view();
            if (!list->isVisible()) {
                throw Failure("the combo box's list did not open");
            }
            const QRect item = list->visualRect(combo->model()->index(index, combo->modelColumn()));
            clickAt(list->viewport(), item.center());
            return;
        }
        throw Failure("neither a combo box nor a tab bar");
    }

    QLocalSocket socket;
    ProgressWatch progress;
};

// The driver must not reach the programs that the program starts (dfu-util, the web engine's helper):
// they keep umockdev's library only.
void leaveChildrenAlone() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr) {
        return;
    }
    QStringList kept;
    for (const QString& library :
         QString::fromLocal8Bit(preload).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!library.contains(QLatin1String("NolvaneProgramDriver"))) {
            kept << library;
        }
    }
    ::setenv("LD_PRELOAD", kept.join(QLatin1Char(':')).toLocal8Bit().constData(), 1);
}

void startDriver() {
    const QString path = qEnvironmentVariable(socketVariable);
    if (path.isEmpty() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    qunsetenv(socketVariable);
    new Driver(path);
}

[[maybe_unused]] const bool childrenLeftAlone = [] {
    leaveChildrenAlone();
    return true;
}();

} // namespace

} // namespace NolvaneDriver

// Registered with the application object: runs when the program makes it.
static void startNolvaneDriver() {
    NolvaneDriver::startDriver();
}
Q_COREAPP_STARTUP_FUNCTION(startNolvaneDriver)
