// Bursts of log lines, written on a thread of its own as the registry and the downloads write theirs, into
// the program's log page: how long until the last line is shown, and the longest the main thread is kept
// from its events meanwhile (measured between turns of its event loop). 10,000 lines, and 100,000, which
// the page drops and starts afresh several times on the way (its text limit): the longer burst also
// reports how many times longer it took than a 10,000-line burst measured beside it (the fastest of each),
// which stays at most ten while the page's cost per line does not grow with the burst.
#include "App/Log/Controller/LogViewController.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "WidgetApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <thread>
#include <vector>

namespace {

QString lineFor(int n) {
    return QStringLiteral("Found device: EMU-%1 on /dev/hidraw%2").arg(n).arg(n % 8);
}

// The text ends with a line feed, after which the document has one empty block: the block before it is
// the last line shown.
bool shows(const Nolvane::LogViewController& page, const QString& line) {
    return page.logTextView()->document()->lastBlock().previous().text().endsWith(line);
}

struct Burst {
    double shownMs = 0;
    double longestBlockMs = 0;
    bool complete = false;
};

Burst burst(int lines) {
    Nolvane::LogViewController page;
    page.resize(800, 200);
    page.show();
    QApplication::processEvents();

    const QString last = lineFor(lines - 1);
    QElapsedTimer clock;
    clock.start();
    std::thread writer([lines] {
        for (int n = 0; n < lines; ++n) {
            NvKit::LogUtils::log(lineFor(n));
        }
    });
    // A timer of no interval fires at every turn of the loop: the gap between two is how long the loop was
    // kept from its events.
    QEventLoop loop;
    QTimer turn;
    qint64 lastTurn = clock.nsecsElapsed();
    qint64 longest = 0;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTurn);
        lastTurn = now;
        if (shows(page, last)) {
            loop.quit();
        }
    });
    turn.start(0);
    loop.exec();
    Burst result;
    result.shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    writer.join();
    result.longestBlockMs = static_cast<double>(longest) / 1e6;
    result.complete = shows(page, last) && NvKit::LogUtils::logs().take(0) == std::nullopt;
    return result;
}

void logBurst(benchmark::State& state) {
    BenchSupport::widgetApplication();
    const int lines = static_cast<int>(state.range(0));
    constexpr int shorter = 10000;
    double longestBlock = 0;
    double shown = 0;
    std::vector<double> times, shorterTimes;
    for (auto _ : state) {
        const Burst measured = burst(lines);
        state.SetIterationTime(measured.shownMs / 1e3);
        shown = std::max(shown, measured.shownMs);
        longestBlock = std::max(longestBlock, measured.longestBlockMs);
        times.push_back(measured.shownMs);
        if (!measured.complete) {
            state.SkipWithError("the page did not show every line");
            return;
        }
        if (lines > shorter) {
            shorterTimes.push_back(burst(shorter).shownMs);
        }
    }
    // The worst of the runs.
    state.counters["shown_ms"] = shown;
    state.counters["longest_block_ms"] = longestBlock;
    // The fastest of each, so that a busy moment of the machine does not decide the ratio.
    if (!shorterTimes.empty()) {
        state.counters["times_10000"] = *std::min_element(times.begin(), times.end()) /
                                        *std::min_element(shorterTimes.begin(), shorterTimes.end());
    }
}

BENCHMARK(logBurst)->ArgName("lines")->Arg(10000)->Arg(100000)->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace
