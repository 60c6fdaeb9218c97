/*
 * Times the program's start-up from inside: an event filter on the application waits for the first
 * top-level window to be exposed, reports that moment, and then either quits or, for a "menu:"
 * request, clicks the first usable item of that menu. While a page load is awaited, each widget
 * that shows and has a loadFinished(bool) signal is connected to pageLoaded. The first load to
 * finish is reported, and the program then quits. The probe is a child of the application object,
 * which owns it.
 */
#include "Plinthkit/Source/CommonUtil/Window/StartupProbe.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace Plinthkit {

namespace {

// Nanoseconds on the monotonic clock as decimal text: 2 s and 500 ns give "2000000500".
QByteArray now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return QByteArray::number(static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec);
}

// Drops the mnemonic markers, so an entry titled "&Help" matches the request "Help".
QString plainText(const QAction* action) {
    return action->text().remove(QLatin1Char('&'));
}

class Probe : public QObject {
    Q_OBJECT
public:
    Probe(const QString& request, StartupProbe::Report report, StartupProbe::Quit quit)
        : QObject(QCoreApplication::instance())
        , report(std::move(report))
        , quit(std::move(quit)) {
        // "menu:Help" leaves "Help" after the five prefix characters. Any other value leaves the
        // title empty, so only the first window is reported.
        if (request.startsWith(QLatin1String("menu:"))) {
            menuTitle = request.mid(5);
        }
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The null check makes this fire once: later exposes, of this or any window, are ignored.
        if (event->type() == QEvent::Expose && shownWindow == nullptr) {
            auto* window = qobject_cast<QWindow*>(watched);
            if (window != nullptr && window->isTopLevel() && window->isExposed()) {
                shownWindow = window;
                // Queued, so that the expose (the first paint) is handled before the time is taken.
                QMetaObject::invokeMethod(this, &Probe::firstWindowShown, Qt::QueuedConnection);
            }
        } else if (event->type() == QEvent::Show && waitingForLoad) {
            // Page-loading widgets (web views) come from modules that nothing here links: found by their
            // signal when they show.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget != nullptr && widget->metaObject()->indexOfSignal("loadFinished(bool)") >= 0) {
                // UniqueConnection keeps a widget that shows again from being connected twice.
                connect(widget, SIGNAL(loadFinished(bool)), this, SLOT(pageLoaded(bool)),
                        Qt::UniqueConnection);
            }
        }
        // Events are only watched, never consumed.
        return false;
    }

private slots:
    void pageLoaded(bool ok) {
        // A second load, from a reload or another page widget, is ignored after the first has been
        // reported.
        if (!waitingForLoad) {
            return;
        }
        waitingForLoad = false;
        report("menu-loaded " + now() + (ok ? " ok" : " failed"));
        quit(0);
    }

private:
    void firstWindowShown() {
        report("first-window " + now());
        if (menuTitle.isEmpty()) {
            quit(0);
            return;
        }
        // A title that matches no entry, or a menu with no enabled item, ends the program with
        // status 1.
        QAction* item = menuItem();
        if (item == nullptr) {
            std::fprintf(stderr, "startup probe: the first window has no menu item under \"%s\"\n",
                         menuTitle.toLocal8Bit().constData());
            quit(1);
            return;
        }
        // Set before the trigger, because the item may show its page widget at once, and that Show
        // must already find the probe waiting.
        waitingForLoad = true;
        item->trigger();
    }

    // The first item of the menu-bar menu titled `menuTitle` in the window shown first; the menu-bar
    // entry itself when it has no menu.
    QAction* menuItem() const {
        // The widget whose native window is the one that was exposed first.
        QWidget* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == shownWindow) {
                window = widget;
            }
        }
        auto* bar = window != nullptr ? window->findChild<QMenuBar*>() : nullptr;
        if (bar == nullptr) {
            return nullptr;
        }
        for (QAction* entry : bar->actions()) {
            // Entries are compared by their text without mnemonics. If an entry's menu has no
            // usable item, later entries with the same title are still tried.
            if (plainText(entry) != menuTitle) {
                continue;
            }
            if (entry->menu() == nullptr) {
                return entry;
            }
            for (QAction* item : entry->menu()->actions()) {
                if (!item->isSeparator() && item->isEnabled()) {
                    return item;
                }
            }
        }
        return nullptr;
    }

    StartupProbe::Report report;
    StartupProbe::Quit quit;
    QString menuTitle;
    QWindow* shownWindow = nullptr;
    bool waitingForLoad = false;
};

} // namespace

// Without the variable, no probe is made at all.
void StartupProbe::installIfAsked(Quit quit) {
    if (!qEnvironmentVariableIsSet(variable)) {
        return;
    }
    install(
        qEnvironmentVariable(variable),
        [](const QByteArray& line) {
            // Flushed before the stop, so the line is out before the process halts.
            std::fprintf(stdout, "%s\n", line.constData());
            std::fflush(stdout);
            std::raise(SIGSTOP);
        },
        std::move(quit));
}

void StartupProbe::install(const QString& request, Report report, Quit quit) {
    // Not kept: the application object, its parent, deletes it.
    new Probe(request, std::move(report), std::move(quit));
}

} // namespace Plinthkit

#include "StartupProbe.moc"
