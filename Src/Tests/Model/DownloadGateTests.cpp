// The gate that keeps the pages' device traffic out of a running firmware download.
#include "App/Common/Model/DownloadGate.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Nolvane::DownloadGate;

// The main thread's queued work: where the waiting asks run once the gate opens.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// Counts how often its asks ran, and on which thread.
struct Reader : QObject {
    std::function<void()> ask() {
        return [this] {
            ++reads;
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    int reads = 0;
    bool onMain = true;
};

TEST(DownloadGate, AnAskRunsAtOnceWhileNoDownloadRuns) {
    Reader reader;
    EXPECT_FALSE(DownloadGate::isDownloading());
    DownloadGate::whenIdle(&reader, reader.ask());
    DownloadGate::whenIdle(&reader, reader.ask());
    EXPECT_EQ(reader.reads, 2);
}

TEST(DownloadGate, AsksDuringADownloadFoldIntoOneRunAfterItEnds) {
    Reader reader;
    Reader other;
    {
        const auto running = DownloadGate::begin();
        EXPECT_TRUE(running.running());
        EXPECT_TRUE(DownloadGate::isDownloading());
        for (int i = 0; i < 3; ++i) {
            DownloadGate::whenIdle(&reader, reader.ask());
        }
        DownloadGate::whenIdle(&other, other.ask());
        settle();
        EXPECT_EQ(reader.reads, 0);
        EXPECT_EQ(other.reads, 0);
    } // ends with its scope, as a chain that lets go of it
    EXPECT_FALSE(DownloadGate::isDownloading());
    // The step that ended the download finishes before the asks run.
    EXPECT_EQ(reader.reads, 0);
    settle();
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(other.reads, 1);
    settle();
    EXPECT_EQ(reader.reads, 1);
}

TEST(DownloadGate, TheLatestAskOfAnObjectTakesThePlaceOfTheEarlierOnes) {
    Reader reader;
    std::vector<int> ran;
    auto running = DownloadGate::begin();
    DownloadGate::whenIdle(&reader, [&] { ran.push_back(1); });
    DownloadGate::whenIdle(&reader, [&] { ran.push_back(2); });
    running.end();
    running.end();
    settle();
    EXPECT_EQ(ran, std::vector<int>{2});
}

TEST(DownloadGate, TheGateOpensOnlyWhenEveryDownloadHasEnded) {
    Reader reader;
    auto first = DownloadGate::begin();
    auto second = DownloadGate::begin();
    DownloadGate::whenIdle(&reader, reader.ask());
    first.end();
    settle();
    EXPECT_TRUE(DownloadGate::isDownloading());
    EXPECT_EQ(reader.reads, 0);

    // A download moved along is still the one download.
    DownloadGate::Download moved = std::move(second);
    EXPECT_FALSE(second.running());
    second.end();
    settle();
    EXPECT_EQ(reader.reads, 0);
    moved = DownloadGate::Download();
    settle();
    EXPECT_EQ(reader.reads, 1);
}

TEST(DownloadGate, ADownloadThatBeginsBeforeTheWaitingAsksRunKeepsThemWaiting) {
    Reader reader;
    auto first = DownloadGate::begin();
    DownloadGate::whenIdle(&reader, reader.ask());
    first.end();
    auto next = DownloadGate::begin();
    settle();
    EXPECT_EQ(reader.reads, 0);
    next.end();
    settle();
    EXPECT_EQ(reader.reads, 1);
}

TEST(DownloadGate, AnAskThatStartsADownloadHoldsBackTheAsksAfterIt) {
    Reader later;
    std::optional<DownloadGate::Download> started;
    QObject starter;
    auto running = DownloadGate::begin();
    DownloadGate::whenIdle(&starter, [&] { started = DownloadGate::begin(); });
    DownloadGate::whenIdle(&later, later.ask());
    running.end();
    settle();
    ASSERT_TRUE(started);
    EXPECT_EQ(later.reads, 0);
    started.reset();
    settle();
    EXPECT_EQ(later.reads, 1);
}

TEST(DownloadGate, TheAskOfAnObjectThatWentMeanwhileNeverRuns) {
    int reads = 0;
    auto running = DownloadGate::begin();
    {
        QObject gone;
        DownloadGate::whenIdle(&gone, [&] { ++reads; });
    }
    // An object made later, at the same address or not, is another asker.
    Reader reader;
    DownloadGate::whenIdle(&reader, reader.ask());
    running.end();
    settle();
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(reader.reads, 1);
}

TEST(DownloadGate, ADownloadEndedOnAWorkerRunsTheAsksOnTheMainThread) {
    Reader reader;
    auto running = std::make_shared<DownloadGate::Download>(DownloadGate::begin());
    DownloadGate::whenIdle(&reader, reader.ask());
    std::thread([held = std::move(running)]() mutable { held.reset(); }).join();
    EXPECT_FALSE(DownloadGate::isDownloading());
    settle();
    EXPECT_EQ(reader.reads, 1);
    EXPECT_TRUE(reader.onMain);
}

} // namespace
