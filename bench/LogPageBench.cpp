// A burst of 10,000 log lines, written on a thread of its own as the registry and the downloads write
// theirs, into the program's log page: how long until the last line is shown, and the longest the main
// thread is kept from its events meanwhile (measured between turns of its event loop).
#include "App/Log/Controller/LogViewController.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "WidgetApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <thread>

namespace {

constexpr int burst = 10000;

int shownLines(const Nolvane::LogViewController& page) {
    // The text ends with a line feed, after which the document has one empty block.
    return page.logTextView()->document()->blockCount() - 1;
}

void logBurst(benchmark::State& state) {
    BenchSupport::widgetApplication();
    double longestBlock = 0;
    double shown = 0;
    for (auto _ : state) {
        Nolvane::LogViewController page;
        page.resize(800, 200);
        page.show();
        QApplication::processEvents();

        QElapsedTimer clock;
        clock.start();
        std::thread writer([] {
            for (int n = 0; n < burst; ++n) {
                NvKit::LogUtils::log(
                    QStringLiteral("Found device: EMU-%1 on /dev/hidraw%2").arg(n).arg(n % 8));
            }
        });
        // A timer of no interval fires at every turn of the loop: the gap between two is how long the loop
        // was kept from its events.
        QEventLoop loop;
        QTimer turn;
        qint64 lastTurn = clock.nsecsElapsed();
        qint64 longest = 0;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTurn);
            lastTurn = now;
            if (shownLines(page) >= burst) {
                loop.quit();
            }
        });
        turn.start(0);
        loop.exec();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        writer.join();
        state.SetIterationTime(seconds);
        shown = std::max(shown, seconds * 1e3);
        longestBlock = std::max(longestBlock, static_cast<double>(longest) / 1e6);
        if (shownLines(page) != burst) {
            state.SkipWithError("the page did not show every line");
        }
    }
    // The worst of the runs.
    state.counters["shown_ms"] = shown;
    state.counters["longest_block_ms"] = longestBlock;
}

BENCHMARK(logBurst)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
