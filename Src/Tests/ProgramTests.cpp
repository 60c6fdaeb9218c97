#include <QFile>
#include <csignal>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Whether the process has its own handler for SIGTERM yet (its SigCgt mask in /proc).
bool catchesTerminate(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
        }
    }
    return false;
}

} // namespace

// The program starts, shows its window and leaves cleanly when asked to terminate.
TEST(Program, StartsAndQuitsCleanlyOnTerminate) {
    QProcess program;
    program.start(QStringLiteral(NOLVANE_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    for (int i = 0; i < 3000 && !catchesTerminate(program.processId()); ++i) {
        QThread::msleep(10);
    }
    ASSERT_TRUE(catchesTerminate(program.processId()));
    // Still running after a moment: it did not fail at start.
    EXPECT_FALSE(program.waitForFinished(1000));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}
