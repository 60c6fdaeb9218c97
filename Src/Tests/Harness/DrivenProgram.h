#pragma once

// The program as a user runs it, under the driver: the binary that scripts/run starts, on a given X
// display, with home, configuration, cache and runtime folders of its own, the mock USB bus's preload
// library inherited from the harness, and the driver library preloaded beside it (Driver/ProgramDriver.cpp).
// Its standard output and standard error go to files that the harness reads.
//
// Every command waits for its widget (up to the patience given) and throws a HarnessFailure when the widget
// does not come, the driver refuses, the program does not answer within ten seconds (it hangs) or has
// ended (it crashed or stopped): a test that lets the exception through fails with that message.

#include "Selector.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QLocalSocket;

namespace Harness {

using namespace std::chrono_literals;

struct HarnessFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A shown widget as the driver sees it.
struct Widget {
    QString className;
    QString name;
    QString text;
    bool enabled = false;
    QRect rect; // on the screen
};

// A progress bar that was shown, with every value it took and its window's texts, layout faults and place
// (its frame, and the area of its screen for windows, as WindowOnScreen has them) when it was full.
struct ProgressBar {
    QString name;
    QString window;
    std::vector<int> values;
    QStringList textsAtFull;
    QStringList faultsAtFull;
    QRect frameAtFull;
    QRect availableAtFull;
};

// A window on its screen as the X server has it: its frame (the window manager's, round the window), the
// size of that frame at the window's minimum size, and the screen's area that windows may take, all in the
// screen's device pixels; with the screen's scale.
struct WindowOnScreen {
    QRect frame;
    QSize minimum;
    QRect available;
    double ratio = 1;
};

// A widget that Tab stopped at: what screen readers call it, and whether it looks focused.
struct TabStop {
    Widget widget;
    QString accessibleName;
    bool focusShows = false;
};

class DrivenProgram {
public:
    struct Setup {
        QString display;
        // The run's own folders (home, caches, runtime) are made below it.
        QString folder;
        // The device library's resource folder (NOLVANE_RESOURCE_DIR); empty: the shipped one.
        QString resources;
        // The program's own resource folder, with "configs.json" (NOLVANE_APP_RESOURCE_DIR); empty: the
        // one beside the program.
        QString appResources;
        // Further variables of the program's environment (a screen scale factor, say).
        std::map<QString, QString> environment;
        // Whether a window manager frames the display's windows: a window's place is then read once its
        // frame is there.
        bool framed = false;
    };

    explicit DrivenProgram(const Setup& setup);
    ~DrivenProgram();
    DrivenProgram(const DrivenProgram&) = delete;
    DrivenProgram& operator=(const DrivenProgram&) = delete;

    std::vector<Widget> find(const Sel& selector);
    // Waits until exactly one widget matches; the widget.
    Widget waitFor(const Sel& selector, std::chrono::milliseconds patience = 20s);
    void waitUntilGone(const Sel& selector, std::chrono::milliseconds patience = 20s);
    // The widget's texts and those of its shown descendants.
    std::vector<Widget> texts(const Sel& selector);
    QString text(const Sel& selector);
    QJsonValue property(const Sel& selector, const QString& name);

    void click(const Sel& selector, std::optional<QPoint> at = std::nullopt);
    // A press at `from`, moves and a release at `to` (points in the widget).
    void drag(const Sel& selector, QPoint from, QPoint to, int steps = 8);
    // Clicks into the field and types; `replace` selects what is there first.
    void type(const Sel& selector, const QString& text, bool replace = true);
    // A key ("Down", "Alt+H", "Ctrl+W") to the widget, or, when it is a window or none is given (the
    // active window), to the widget with the focus in that window.
    void key(const QString& key, std::optional<Sel> selector = std::nullopt);
    void menu(const QString& entry, const QString& item);
    // The combo box item or the tab with that text.
    void choose(const Sel& selector, const QString& text);
    // The tabs of a tab bar, as widgets of their own: their texts and places (`enabled`: the current one).
    std::vector<Widget> tabs(const Sel& selector);

    // Saves the screen area of the window or widget (default: the main window) as PNG; its screen rect.
    QRect grab(const QString& file, std::optional<Sel> selector = std::nullopt);
    // The driver's layout faults of a window (default: the main window).
    QStringList layoutFaults(std::optional<Sel> window = std::nullopt);
    // The window of the widget (default: the main window) on its screen.
    WindowOnScreen screen(std::optional<Sel> window = std::nullopt);
    // Resizes the window (default: the main window) to its minimum size, or to `size`.
    WindowOnScreen resize(std::optional<Sel> window = std::nullopt, std::optional<QSize> size = std::nullopt);
    // Presses Tab through the window (default: the main window) from no focus until the focus comes round.
    std::vector<TabStop> tabWalk(std::optional<Sel> window = std::nullopt);
    // The widget with the keyboard focus.
    std::optional<Widget> focused();
    std::vector<ProgressBar> progressBars();
    // The window of the next progress bar to reach `percent` is saved as PNG (or the main window's screen
    // area, with the bar's window over it); at 100, each time a bar fills, so the last filling stays.
    // Several may wait at once.
    void grabProgressAt(const QString& file, int percent, bool mainWindowArea = false);

    // Polls `condition` until it holds; throws when the time is up or the program has ended.
    void eventually(const std::function<bool()>& condition, const QString& what,
                    std::chrono::milliseconds patience = 20s);

    QString cachesFolder() const;
    QString standardError() const;
    // The warnings and errors on standard error (its debug lines, the program's log, left out).
    QStringList errorLines() const;

    bool running() const;
    // Ends the program as a session's end does (SIGTERM) and gives its exit status; throws when it does
    // not end or ends by a signal.
    int terminate();
    // Waits for the program to end by itself (a user quit it) and gives its exit status; throws when it
    // does not end or crashes.
    int waitForExit(std::chrono::milliseconds patience = 30s);

private:
    QJsonObject command(const QString& op, QJsonObject arguments = {});
    // The widget that a command with an optional selector means, once it is there.
    void aimAt(const std::optional<Sel>& selector, QJsonObject& arguments);
    [[noreturn]] void fail(const QString& message) const;
    void checkRunning() const;

    Setup setup;
    QProcess process;
    QLocalServer server;
    QLocalSocket* socket = nullptr;
    int lastId = 0;
};

} // namespace Harness
