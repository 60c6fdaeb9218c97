#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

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

bool waitUntilCatchesTerminate(const QProcess& program) {
    for (int i = 0; i < 3000 && !catchesTerminate(program.processId()); ++i) {
        QThread::msleep(10);
    }
    return catchesTerminate(program.processId());
}

// A display of its own for the runs that must show a real window (and so a real message box).
class VirtualDisplay {
public:
    VirtualDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            return;
        }
        // Xvfb picks a free display and writes its number on the given descriptor (its standard output).
        server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        for (int i = 0; i < 300 && !server.canReadLine() && server.state() != QProcess::NotRunning; ++i) {
            server.waitForReadyRead(100);
        }
        const QByteArray number = server.readLine().trimmed();
        if (!number.isEmpty()) {
            name = QStringLiteral(":") + QString::fromLatin1(number);
        }
    }
    ~VirtualDisplay() {
        server.terminate();
        server.waitForFinished(10000);
    }
    QString name;

private:
    QProcess server;
};

// The program with a cache folder of its own, so test runs never touch the user's; offscreen unless a
// display is given.
void startProgram(QProcess& program, const QString& caches, const QString& display = {}) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOLVANE_CACHE_DIR"), caches);
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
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

// Waits until the program has written `text` on its standard error (or ended); what it wrote so far.
QByteArray waitForStandardError(QProcess& program, const QByteArray& text) {
    QByteArray written;
    for (int i = 0; i < 600 && !written.contains(text); ++i) {
        program.waitForReadyRead(50);
        written += program.readAllStandardError();
        if (program.state() == QProcess::NotRunning) {
            break;
        }
    }
    return written;
}

// The picture files the working folder holds.
QStringList displayPictures(const QTemporaryDir& caches) {
    return QDir(caches.filePath("work/display")).entryList({"*.bmp"}, QDir::Files, QDir::Name);
}

bool waitForWorkingFolder(QProcess& program, const QTemporaryDir& caches) {
    for (int i = 0; i < 600 && displayPictures(caches).size() < 12 && program.state() == QProcess::Running;
         ++i) {
        program.waitForFinished(50);
    }
    return displayPictures(caches).size() == 12;
}

// Sends SIGTERM once the program can take it; whether it then ended normally with `status`.
testing::AssertionResult endsOnTerminate(QProcess& program, int status) {
    if (!waitUntilCatchesTerminate(program)) {
        return testing::AssertionFailure() << "the program never caught SIGTERM";
    }
    program.terminate();
    if (!program.waitForFinished(30000)) {
        return testing::AssertionFailure() << "the program did not end on SIGTERM";
    }
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != status) {
        return testing::AssertionFailure() << "ended with " << program.exitCode() << ", not " << status
                                           << ": " << program.readAllStandardError().toStdString();
    }
    return testing::AssertionSuccess();
}

// Whether the program wrote `text` on its standard error and is then still running, waiting for the user.
testing::AssertionResult waitsAfterSaying(QProcess& program, const QByteArray& text) {
    const QByteArray written = waitForStandardError(program, text);
    if (!written.contains(text)) {
        return testing::AssertionFailure() << "it said: " << written.toStdString();
    }
    if (program.waitForFinished(500)) {
        return testing::AssertionFailure() << "it did not wait";
    }
    return testing::AssertionSuccess();
}

// A file where the working folder must go, so it cannot be made.
bool blockWorkingFolder(const QTemporaryDir& caches) {
    QFile blocker(caches.filePath("work"));
    return blocker.open(QIODevice::WriteOnly);
}

} // namespace

// The program starts, builds its working folder, and on SIGTERM or SIGINT leaves through its normal end:
// status 0 and the working folder gone.
TEST(Program, BuildsItsWorkingFolderAndRemovesItWhenSignalled) {
    for (const int signal : {SIGTERM, SIGINT}) {
        QTemporaryDir caches;
        QProcess program;
        startProgram(program, caches.path());
        ASSERT_TRUE(program.waitForStarted(30000));
        ASSERT_TRUE(waitUntilCatchesTerminate(program));
        ASSERT_TRUE(waitForWorkingFolder(program, caches)) << program.readAllStandardError().toStdString();
        EXPECT_EQ(displayPictures(caches).first(), "01.bmp");
        EXPECT_TRUE(QFileInfo(caches.filePath("work/defaultUi")).isDir());

        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(caches.filePath("work"))) << "signal " << signal;
    }
}

// A working folder that cannot be made ends the program at launch with a message that says so.
TEST(Program, AWorkingFolderThatCannotBeMadeEndsItWithItsMessage) {
    QTemporaryDir caches;
    ASSERT_TRUE(blockWorkingFolder(caches));

    QProcess program;
    startProgram(program, caches.path());
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray message = program.readAllStandardError();
    EXPECT_TRUE(message.contains("cannot make its working folder")) << message.toStdString();
    EXPECT_TRUE(message.contains(caches.filePath("work").toUtf8())) << message.toStdString();
}

// A second copy with the same cache folder is refused and says why; the first one keeps running.
TEST(Program, ASecondCopyIsRefused) {
    QTemporaryDir caches;
    QProcess first;
    startProgram(first, caches.path());
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(holdsLock(first, caches)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, caches.path());
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(endsOnTerminate(first, 0));
}

// On a real display the refused copy shows its message in a box and waits for the user. A SIGTERM then
// ends it (it once went on spinning with the box up); it still ends as refused.
TEST(Program, ARefusedCopyWithItsMessageUpEndsOnTerminate) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    QTemporaryDir caches;
    QProcess first;
    startProgram(first, caches.path());
    ASSERT_TRUE(holdsLock(first, caches)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, caches.path(), display.name);
    ASSERT_TRUE(second.waitForStarted(30000));
    // The message is written just before the box opens, and the signal is read by the loop that runs once
    // the box is up.
    ASSERT_TRUE(waitsAfterSaying(second, "already running"));
    EXPECT_TRUE(endsOnTerminate(second, 1));
    EXPECT_TRUE(endsOnTerminate(first, 0));
}

// On a real display a launch fault is an alert sheet on the main window; a SIGTERM while it is up ends
// the program with the fault's status.
TEST(Program, ALaunchFaultSheetOnTheMainWindowEndsOnTerminate) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    QTemporaryDir caches;
    ASSERT_TRUE(blockWorkingFolder(caches));

    QProcess program;
    startProgram(program, caches.path(), display.name);
    ASSERT_TRUE(program.waitForStarted(30000));
    ASSERT_TRUE(waitsAfterSaying(program, "cannot make its working folder"));
    EXPECT_TRUE(endsOnTerminate(program, 1));
}
