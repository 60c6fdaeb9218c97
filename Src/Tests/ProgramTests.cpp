#include "Harness/VirtualDisplay.h"
#include "Patience.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

using Harness::VirtualDisplay;
using namespace std::chrono_literals;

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
    return TestSupport::waitUntil([&] { return catchesTerminate(program.processId()); },
                                  [] { QThread::msleep(10); });
}

// The program with a cache folder of its own, so test runs never touch the user's; offscreen unless a
// display is given.
// A resource folder may be given in place of the one beside the program.
void startProgram(QProcess& program, const QString& caches, const QString& display = {},
                  const QString& resources = {}) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOLVANE_CACHE_DIR"), caches);
    if (!resources.isEmpty()) {
        environment.insert(QStringLiteral("NOLVANE_APP_RESOURCE_DIR"), resources);
    }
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
    TestSupport::waitUntil([&] { return QFileInfo::exists(lockFile); }, [&] { program.waitForFinished(50); });
    return QFileInfo::exists(lockFile) && program.state() == QProcess::Running;
}

// Waits until the program has written `text` on its standard error (or ended); what it wrote so far.
QByteArray waitForStandardError(QProcess& program, const QByteArray& text) {
    QByteArray written;
    TestSupport::waitUntil([&] { return written.contains(text) || program.state() == QProcess::NotRunning; },
                           [&] {
                               program.waitForReadyRead(50);
                               written += program.readAllStandardError();
                           });
    return written + program.readAllStandardError();
}

// The picture files the working folder holds.
QStringList displayPictures(const QTemporaryDir& caches) {
    return QDir(caches.filePath("work/display")).entryList({"*.bmp"}, QDir::Files, QDir::Name);
}

bool waitForWorkingFolder(QProcess& program, const QTemporaryDir& caches) {
    TestSupport::waitUntil(
        [&] { return displayPictures(caches).size() >= 12 || program.state() != QProcess::Running; },
        [&] { program.waitForFinished(50); });
    return displayPictures(caches).size() == 12;
}

// Sends SIGTERM once the program can take it; whether it then ended normally with `status`.
testing::AssertionResult endsOnTerminate(QProcess& program, int status) {
    if (!waitUntilCatchesTerminate(program)) {
        return testing::AssertionFailure() << "the program never caught SIGTERM";
    }
    program.terminate();
    if (!program.waitForFinished(TestSupport::patientMs(30s))) {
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
        ASSERT_TRUE(program.waitForStarted(TestSupport::patientMs(30s)));
        ASSERT_TRUE(waitUntilCatchesTerminate(program));
        ASSERT_TRUE(waitForWorkingFolder(program, caches)) << program.readAllStandardError().toStdString();
        EXPECT_EQ(displayPictures(caches).first(), "01.bmp");
        EXPECT_TRUE(QFileInfo(caches.filePath("work/defaultUi")).isDir());

        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(TestSupport::patientMs(30s)));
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
    ASSERT_TRUE(program.waitForFinished(TestSupport::patientMs(30s)));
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
    ASSERT_TRUE(first.waitForStarted(TestSupport::patientMs(30s)));
    ASSERT_TRUE(holdsLock(first, caches)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, caches.path());
    ASSERT_TRUE(second.waitForFinished(TestSupport::patientMs(30s)));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(endsOnTerminate(first, 0));
}

// On a real display the refused copy shows its message in a box and waits for the user. A SIGTERM then
// ends it (it once went on spinning with the box up); it still ends as refused.
TEST(Program, ARefusedCopyWithItsMessageUpEndsOnTerminate) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QTemporaryDir caches;
    QProcess first;
    startProgram(first, caches.path());
    ASSERT_TRUE(holdsLock(first, caches)) << first.readAllStandardError().toStdString();

    QProcess second;
    startProgram(second, caches.path(), display.name());
    ASSERT_TRUE(second.waitForStarted(TestSupport::patientMs(30s)));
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
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QTemporaryDir caches;
    ASSERT_TRUE(blockWorkingFolder(caches));

    QProcess program;
    startProgram(program, caches.path(), display.name());
    ASSERT_TRUE(program.waitForStarted(TestSupport::patientMs(30s)));
    ASSERT_TRUE(waitsAfterSaying(program, "cannot make its working folder"));
    EXPECT_TRUE(endsOnTerminate(program, 1));
}

namespace {

QJsonObject shippedConfig() {
    QFile file(QStringLiteral(NOLVANE_APP_RESOURCES "/configs.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A change made to the shipped configuration, under "function_config" or "ui_style" when `parent` names it.
std::function<void(QJsonObject&)> edit(const QString& parent, const QString& key,
                                       std::optional<QJsonValue> value) {
    return [=](QJsonObject& top) {
        QJsonObject object = parent.isEmpty() ? top : top.value(parent).toObject();
        if (value) {
            object.insert(key, *value);
        } else {
            object.remove(key);
        }
        if (parent.isEmpty()) {
            top = object;
        } else {
            top.insert(parent, object);
        }
    };
}

} // namespace

// Every fault of "configs.json" ends the program at start, offscreen at once, with status 1 and a message
// that names the file and what is wrong; the working folder does not stay behind. A file that is no regular
// file is one: a FIFO held the program before its window ever showed, and a link to /dev/zero grew its
// memory without end.
TEST(Program, AFaultyConfigurationFileStopsItNamingTheFileAndTheKey) {
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;           // on the shipped file
        QByteArray text;                                    // or this text (none: no file)
        const char* named;                                  // in the message beside the file
        std::function<bool(const QString& file)> make = {}; // or this makes the file
    };
    const QString shipped = QStringLiteral(NOLVANE_APP_RESOURCES "/configs.json");
    const auto larger = [&shipped](const QString& file) {
        QFile::copy(shipped, file);
        QFile out(file);
        return out.open(QIODevice::Append) && out.write(QByteArray(1024 * 1024, ' ')) > 0;
    };
    const std::vector<Case> cases{
        {"a FIFO",
         {},
         {},
         "is not a regular file",
         [](const QString& file) { return ::mkfifo(QFile::encodeName(file), 0600) == 0; }},
        {"a link to /dev/zero",
         {},
         {},
         "is not a regular file",
         [](const QString& file) { return QFile::link("/dev/zero", file); }},
        {"a folder", {}, {}, "Is a directory", [](const QString& file) { return QDir().mkdir(file); }},
        {"larger than 1 MiB", {}, {}, "is larger than 1048576 bytes", larger},
        {"no file", {}, {}, "is missing"},
        {"not JSON", {}, "{\"function_config\": ", "is not JSON"},
        {"not an object", {}, "[true, false]", "does not hold a JSON object"},
        {"no switches", edit({}, "function_config", {}), {}, "\"function_config\""},
        {"no display", edit("function_config", "display", {}), {}, "\"display\" in \"function_config\""},
        {"no customize",
         edit("function_config", "customize", {}),
         {},
         "\"customize\" in \"function_config\""},
        {"no help", edit("function_config", "help", {}), {}, "\"help\" in \"function_config\""},
        {"no style", edit({}, "ui_style", {}), {}, "\"ui_style\""},
        {"no welcome page",
         edit("ui_style", "welcome_page_id", {}),
         {},
         "\"welcome_page_id\" in \"ui_style\""},
        {"no header colour", edit({}, "header_background_color", {}), {}, "\"header_background_color\""},
        {"switches in a list",
         edit({}, "function_config", QJsonArray{true}),
         {},
         "\"function_config\", but it is not an object"},
        {"a switch as text",
         edit("function_config", "help", "false"),
         {},
         "\"help\" in \"function_config\", but it is not true or false"},
        {"a switch as number",
         edit("function_config", "display", 0),
         {},
         "\"display\" in \"function_config\", but it is not true or false"},
        {"welcome page as number",
         edit("ui_style", "welcome_page_id", 3),
         {},
         "\"welcome_page_id\" in \"ui_style\", but it is not a text"},
        {"header colour as number",
         edit({}, "header_background_color", 243447),
         {},
         "\"header_background_color\", but it is not a text"},
        {"header colour no colour",
         edit({}, "header_background_color", "navy"),
         {},
         "\"header_background_color\", but \"navy\" is no hex colour"},
        {"other colour as number",
         edit({}, "normal_background_color", 1),
         {},
         "\"normal_background_color\", but it is not a text"},
        {"an unknown scene",
         edit("ui_style", "welcome_page_id", "NoSuchPage"),
         {},
         "The scene \"NoSuchPage\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caches;
        QTemporaryDir resources;
        const QString file = resources.filePath("configs.json");
        if (c.make) {
            ASSERT_TRUE(c.make(file));
        } else if (c.change || !c.text.isEmpty()) {
            QByteArray text = c.text;
            if (c.change) {
                QJsonObject config = shippedConfig();
                c.change(config);
                text = QJsonDocument(config).toJson();
            }
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        QProcess program;
        startProgram(program, caches.path(), {}, resources.path());
        ASSERT_TRUE(program.waitForFinished(TestSupport::patientMs(30s)));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QString message = QString::fromLocal8Bit(program.readAllStandardError());
        if (QByteArray(c.what) != "an unknown scene") {
            EXPECT_TRUE(message.contains("The configuration file \"" + file + "\" "))
                << message.toStdString();
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.named))) << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(caches.filePath("work"))) << "the working folder stayed";
    }
}

// A link to a configuration file is that file.
TEST(Program, AConfigurationFileReachedThroughALinkIsRead) {
    QTemporaryDir caches;
    QTemporaryDir resources;
    ASSERT_TRUE(QFile::link(QStringLiteral(NOLVANE_APP_RESOURCES "/configs.json"),
                            resources.filePath("configs.json")));
    QProcess program;
    startProgram(program, caches.path(), {}, resources.path());
    ASSERT_TRUE(program.waitForStarted(30000));
    EXPECT_TRUE(waitForWorkingFolder(program, caches)) << program.readAllStandardError().toStdString();
    EXPECT_TRUE(endsOnTerminate(program, 0));
}

// A run that was killed leaves its working folder behind; the next launch starts from an empty one, so
// nothing of the last firmware file, transfer or help stays, and the pictures are the shipped ones.
TEST(Program, ALaunchAfterAKilledRunStartsWithAnEmptyWorkingFolder) {
    QTemporaryDir caches;
    QProcess killed;
    startProgram(killed, caches.path());
    ASSERT_TRUE(killed.waitForStarted(30000));
    ASSERT_TRUE(waitForWorkingFolder(killed, caches)) << killed.readAllStandardError().toStdString();
    const QStringList stale{"work/rom/rom.hex", "work/rom/rom/2.hex", "work/help/index.html",
                            "work/0123456789abcdef0123456789abcdef", "work/display/13.bmp"};
    for (const QString& name : stale) {
        QDir().mkpath(QFileInfo(caches.filePath(name)).path());
        QFile file(caches.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left by the killed run");
    }
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(30000));
    for (const QString& name : stale) {
        ASSERT_TRUE(QFileInfo::exists(caches.filePath(name))) << name.toStdString();
    }

    QProcess next;
    startProgram(next, caches.path());
    ASSERT_TRUE(next.waitForStarted(30000));
    // The working folder is emptied before it is filled again.
    const auto staleLeft = [&] {
        return std::any_of(stale.begin(), stale.end(),
                           [&](const QString& name) { return QFileInfo::exists(caches.filePath(name)); });
    };
    for (int i = 0; i < 600 && staleLeft() && next.state() == QProcess::Running; ++i) {
        next.waitForFinished(50);
    }
    EXPECT_FALSE(staleLeft());
    ASSERT_TRUE(waitForWorkingFolder(next, caches)) << next.readAllStandardError().toStdString();
    EXPECT_EQ(QDir(caches.filePath("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"defaultUi", "display"}));
    EXPECT_TRUE(endsOnTerminate(next, 0));
}

namespace {

// What the screen shows; null when it could not be grabbed.
QImage grabScreen(const QString& display, const QString& file) {
    QProcess grab;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    grab.setProcessEnvironment(environment);
    grab.start(QStringLiteral(NOLVANE_SCREEN_GRAB), {file});
    if (!grab.waitForFinished(TestSupport::patientMs(30s)) || grab.exitCode() != 0) {
        return {};
    }
    return QImage(file);
}

int pixelsOf(const QImage& image, const QRect& area, QColor color) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += image.pixelColor(x, y) == color ? 1 : 0;
        }
    }
    return count;
}

// Where the window's header bar begins: the first row drawn in the header colour.
int headerTop(const QImage& image, QColor header) {
    for (int y = 0; y < image.height(); ++y) {
        if (pixelsOf(image, QRect(0, y, 400, 1), header) > 300) {
            return y;
        }
    }
    return -1;
}

// The main window as a user first sees it: the header, the side menu with its first entry chosen, and the
// welcome page beside it.
testing::AssertionResult showsTheMainWindow(const QImage& shot) {
    const QColor header(0x24, 0x34, 0x47);
    const QColor selection(0x00, 0x78, 0xD7);
    const int top = headerTop(shot, header);
    if (top < 0) {
        return testing::AssertionFailure() << "no header bar";
    }
    // The chosen menu entry: a blue bar in the side menu, just under the header.
    if (pixelsOf(shot, QRect(0, top + 52, 220, 80), selection) < 2500) {
        return testing::AssertionFailure() << "no chosen entry in the side menu";
    }
    // The welcome page's title: dark text to the right of the menu.
    int dark = 0;
    for (int y = top + 60; y < top + 130; ++y) {
        for (int x = 300; x < 700; ++x) {
            dark += shot.pixelColor(x, y).lightness() < 60 ? 1 : 0;
        }
    }
    if (dark < 800) {
        return testing::AssertionFailure() << "no welcome title (" << dark << " dark pixels)";
    }
    return testing::AssertionSuccess();
}

} // namespace

// Under a real display the program shows its window, which is saved as a picture and checked for the side
// menu and the welcome page; a SIGTERM then ends it normally, its working folder removed.
TEST(Program, ShowsItsWindowOnARealDisplayAndQuitsCleanlyOnTerminate) {
    VirtualDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QTemporaryDir caches;
    QProcess program;
    startProgram(program, caches.path(), display.name());
    ASSERT_TRUE(program.waitForStarted(TestSupport::patientMs(30s)));
    ASSERT_TRUE(waitForWorkingFolder(program, caches)) << program.readAllStandardError().toStdString();

    const QString folder = QStringLiteral(NOLVANE_APP_RESOURCES "/../Tests/screenshots");
    QDir().mkpath(folder);
    const QString file = folder + "/main-window.png";
    QImage shot;
    for (int i = 0; i < 100 && !showsTheMainWindow(shot); ++i) {
        shot = grabScreen(display.name(), file);
        QThread::msleep(100);
    }
    EXPECT_TRUE(showsTheMainWindow(shot)) << "see " << file.toStdString();

    EXPECT_TRUE(endsOnTerminate(program, 0));
    EXPECT_FALSE(QFileInfo::exists(caches.filePath("work")));
}
