/*
 * Checks StartupProbe, which takes a request and reports through a line callback and ends through
 * a status callback. Request "1" gives a first-window line once the window has painted, then
 * status 0. "menu:Help" also clicks the Help menu's item and reports when the page it opens
 * finishes loading, with ok or failed. A missing menu gives status 1 and names the menu on stderr.
 * Each line carries a time that is checked against the test's own monotonic readings.
 */
#include "Plinthkit/Source/CommonUtil/Window/StartupProbe.h"

#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

using Plinthkit::StartupProbe;

namespace {

// Nanoseconds on the monotonic clock, the clock the probe's lines are compared against; 2 s and
// 500 ns give 2000000500.
qint64 monotonicNow() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A window that notes when it was first painted.
class PaintedWindow : public QMainWindow {
public:
    // Set by the first paint and read when the probe gives its first line.
    bool painted = false;

protected:
    void paintEvent(QPaintEvent* event) override {
        painted = true;
        QMainWindow::paintEvent(event);
    }
};

// A page that loads something, as a web view does: it says so a moment after it shows.
class LoadingPage : public QWidget {
    Q_OBJECT
public:
    explicit LoadingPage(bool succeeds)
        : succeeds(succeeds) {}
signals:
    void loadFinished(bool ok);

protected:
    void showEvent(QShowEvent*) override {
        // The load ends 5 ms after the page shows, after the menu item's handler has returned.
        QTimer::singleShot(5, this, [this] { emit loadFinished(succeeds); });
    }

private:
    bool succeeds;
};

struct ProbeRun {
    QStringList lines;
    bool paintedAtFirstLine = false;
    // Stays -1 if the ten-second guard ends the loop before the probe does.
    int status = -1;
};

// Installs the probe for `request`, shows `window` and runs until the probe quits (or ten seconds pass).
// The probe ends a loop of the test's own, so that one test can run it more than once.
ProbeRun runProbe(const QString& request, PaintedWindow& window) {
    ProbeRun run;
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Installed before the window shows, so it is in place before the window's first paint.
    StartupProbe::install(
        request,
        [&](const QByteArray& line) {
            if (run.lines.isEmpty()) {
                run.paintedAtFirstLine = window.painted;
            }
            run.lines << QString::fromLatin1(line);
        },
        [&](int status) {
            run.status = status;
            // Ends only this loop, not the application.
            loop.quit();
        });
    window.show();
    loop.exec();
    return run;
}

// The time in a line "<name> <ns>...", checked to lie between `after` and `before`.
void expectTimeBetween(const QString& line, qint64 after, qint64 before) {
    // The second space-separated field: "menu-loaded 123 ok" gives 123.
    const qint64 at = line.section(QLatin1Char(' '), 1, 1).toLongLong();
    EXPECT_GE(at, after) << line.toStdString();
    EXPECT_LE(at, before) << line.toStdString();
}

} // namespace

TEST(StartupProbe, TellsWhenTheFirstWindowIsPaintedThenQuits) {
    PaintedWindow window;
    const qint64 before = monotonicNow();
    const ProbeRun run = runProbe(QStringLiteral("1"), window);

    ASSERT_EQ(run.lines.size(), 1) << run.lines.join('|').toStdString();
    EXPECT_TRUE(run.lines[0].startsWith("first-window ")) << run.lines[0].toStdString();
    expectTimeBetween(run.lines[0], before, monotonicNow());
    EXPECT_TRUE(run.paintedAtFirstLine);
    EXPECT_EQ(run.status, 0);
}

TEST(StartupProbe, ClicksTheMenuItemAndTellsWhenItsPageHasLoaded) {
    for (const bool succeeds : {true, false}) {
        PaintedWindow window;
        // File comes first and the Help item follows a separator, so the item is neither the first
        // menu nor the first action of its menu; "&Help" still answers to "menu:Help".
        window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("Quit"));
        QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
        help->addSeparator();
        QAction* open = help->addAction(QStringLiteral("Nolvane Help"));
        std::unique_ptr<LoadingPage> page;
        QObject::connect(open, &QAction::triggered, [&] {
            page = std::make_unique<LoadingPage>(succeeds);
            page->show();
        });

        const qint64 before = monotonicNow();
        const ProbeRun run = runProbe(QStringLiteral("menu:Help"), window);

        ASSERT_EQ(run.lines.size(), 2) << run.lines.join('|').toStdString();
        EXPECT_TRUE(run.lines[0].startsWith("first-window "));
        EXPECT_TRUE(run.lines[1].startsWith("menu-loaded "));
        EXPECT_TRUE(run.lines[1].endsWith(succeeds ? " ok" : " failed")) << run.lines[1].toStdString();
        ASSERT_NE(page, nullptr);
        expectTimeBetween(run.lines[1], before, monotonicNow());
        // The first window is reported no later than the loaded page.
        EXPECT_LE(run.lines[0].section(' ', 1, 1).toLongLong(), run.lines[1].section(' ', 1, 1).toLongLong());
        EXPECT_EQ(run.status, 0);
    }
}

TEST(StartupProbe, AMenuThatIsNotThereEndsTheRunWithAFailure) {
    PaintedWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    testing::internal::CaptureStderr();
    const ProbeRun run = runProbe(QStringLiteral("menu:Help"), window);
    const std::string stderrText = testing::internal::GetCapturedStderr();

    // The first-window line still comes before the failure.
    EXPECT_EQ(run.lines.size(), 1);
    EXPECT_EQ(run.status, 1);
    // stderr names the missing menu in quotes.
    EXPECT_NE(stderrText.find("\"Help\""), std::string::npos) << stderrText;
}

#include "StartupProbeTests.moc"
