#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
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

// The program with a cache folder of its own, so test runs never touch the user's.
void startProgram(QProcess& program, const QTemporaryDir& caches) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOLVANE_CACHE_DIR"), caches.path());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(NOLVANE_PROGRAM), {});
}

// Waits until the program holds its single-instance lock.
bool holdsLock(QProcess& program, const QTemporaryDir& caches) {
    const QString lockFile = caches.filePath(QStringLiteral("instance.lock"));
    for (int i = 0; i < 600 && !QFileInfo::exists(lockFile); ++i) {
        program.waitForFinished(50);
    }
    return QFileInfo::exists(lockFile) && program.state() == QProcess::Running;
}

} // namespace

// The program starts, shows its window and leaves cleanly when asked to terminate.
TEST(Program, StartsAndQuitsCleanlyOnTerminate) {
    QTemporaryDir caches;
    QProcess program;
    startProgram(program, caches);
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

// A second copy with the same cache folder is refused and says why; the first one keeps running.
TEST(Program, ASecondCopyIsRefused) {
    QTemporaryDir caches;
    QProcess first;
    startProgram(first, caches);
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(holdsLock(first, caches)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, caches);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));
    EXPECT_EQ(first.state(), QProcess::Running);

    for (int i = 0; i < 3000 && !catchesTerminate(first.processId()); ++i) {
        QThread::msleep(10);
    }
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}
