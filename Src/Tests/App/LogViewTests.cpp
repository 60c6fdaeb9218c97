// The log page: one reader of the process-wide log queue, the text's limit, and the end of the reader.
#include "App/Log/Controller/LogViewController.h"
#include "AppTestBed.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <thread>

namespace AppTest {
namespace {

using Nolvane::LogViewController;
using NvKit::LogUtils;

QStringList lines(const LogViewController& page) {
    QStringList all = page.logTextView()->toPlainText().split('\n');
    EXPECT_EQ(all.last(), QString()) << "every line ends with a line feed";
    all.removeLast();
    return all;
}

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        while (LogUtils::logs().take(0)) {
        }
    }
};

TEST_F(LogViewTest, LinesFromSeveralThreadsAppearInTheirOrderWithTheirTime) {
    LogViewController page;
    page.resize(600, 200);
    page.show();
    const QDateTime before = QDateTime::currentDateTime();
    constexpr int threads = 4;
    constexpr int perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int n = 0; n < perThread; ++n) {
                LogUtils::log(QStringLiteral("writer %1 line %2").arg(t).arg(n));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    ASSERT_TRUE(eventually([&] { return lines(page).size() == threads * perThread; })) << lines(page).size();
    const QDateTime after = QDateTime::currentDateTime();

    // The time as the user's locale writes it in short: one of the seconds of the test.
    const QLocale locale;
    QStringList times;
    for (QDateTime second = before.addMSecs(-before.time().msec()); second <= after;
         second = second.addSecs(1)) {
        times << locale.toString(second.date(), QLocale::ShortFormat) + ' ' +
                     locale.toString(second.time(), QLocale::ShortFormat);
    }
    std::vector<int> next(threads, 0);
    for (const QString& line : lines(page)) {
        const qsizetype split = line.indexOf(QStringLiteral(": writer "));
        ASSERT_GT(split, 0) << line.toStdString();
        EXPECT_TRUE(times.contains(line.left(split))) << line.toStdString();
        const QStringList words = line.mid(split + 2).split(' ');
        const int writer = words.value(1).toInt();
        EXPECT_EQ(words.value(3).toInt(), next[static_cast<std::size_t>(writer)]++) << line.toStdString();
    }
    EXPECT_EQ(next, std::vector<int>(threads, perThread));
    QScrollBar* bar = page.logTextView()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogViewTest, ATextPastTheLimitIsDroppedBeforeTheNextLine) {
    LogViewController page;
    const QString line(1023, 'x');
    for (int i = 0; i < 1024; ++i) {
        page.appendLog(line);
    }
    ASSERT_EQ(page.textLength(), 1048576);
    ASSERT_EQ(page.logTextView()->toPlainText().size(), 1048576);
    // Exactly at the limit the text stays.
    page.appendLog(QStringLiteral("at the limit"));
    EXPECT_EQ(page.logTextView()->toPlainText().size(), 1048576 + 13);
    EXPECT_TRUE(page.logTextView()->toPlainText().startsWith(line));
    // Past it, the next line starts a new text.
    page.appendLog(QStringLiteral("past the limit"));
    EXPECT_EQ(page.logTextView()->toPlainText(), "past the limit\n");
    EXPECT_EQ(page.textLength(), 15);
}

TEST_F(LogViewTest, TypingIntoTheLogChangesNothing) {
    LogViewController page;
    page.show();
    page.appendLog(QStringLiteral("a line"));
    page.logTextView()->setFocus();
    QTest::keyClicks(page.logTextView(), "typed");
    QTest::keyClick(page.logTextView(), Qt::Key_Backspace);
    QTest::keyClick(page.logTextView(), Qt::Key_Return);
    EXPECT_EQ(page.logTextView()->toPlainText(), "a line\n");
}

// The reader has taken lines and waits for the main thread to show them, while the main thread is busy
// quitting: stopping does not wait for a hop that will never run, shows what was taken, and leaves the
// rest in the queue.
TEST_F(LogViewTest, StoppingWhileTheReaderWaitsOnTheMainThreadLosesNoTakenLine) {
    const auto twoLinesAHop = LogViewController::settings().overrideWith({2});
    LogViewController page;
    for (int n = 0; n < 5; ++n) {
        LogUtils::log(QStringLiteral("line %1").arg(n));
    }
    // No event runs meanwhile, so the two lines the reader took cannot be shown yet.
    for (int i = 0; i < 5000 && page.linesWaiting() < 2; ++i) {
        QThread::msleep(1);
    }
    ASSERT_EQ(page.linesWaiting(), 2u);
    page.stopReading();
    ASSERT_EQ(lines(page).size(), 2);
    EXPECT_TRUE(lines(page)[0].endsWith(": line 0"));
    EXPECT_TRUE(lines(page)[1].endsWith(": line 1"));
    // The hop that was queued finds nothing left to show.
    settle();
    EXPECT_EQ(lines(page).size(), 2);
    QStringList left;
    while (auto item = LogUtils::logs().take(0)) {
        left << item->message;
    }
    EXPECT_EQ(left, (QStringList{"line 2", "line 3", "line 4"}));
}

} // namespace
} // namespace AppTest
