/*
 * Starts the program under test as a child process with its own folders and a preloaded driver
 * library, then talks to that driver over a local socket, one line of compact JSON per request and
 * one per answer. The constructor must finish first: it listens, starts the process, accepts the
 * driver's connection, checks its hello and waits for a main window. Every query or action goes
 * through command, which stamps an op and a rising id, waits up to ten seconds for an answer line
 * and throws through fail when the answer lacks ok. Most actions first call waitFor, so their
 * target exists exactly once. Polling loops call checkRunning, so an ended program becomes a
 * HarnessFailure carrying its standard error and, for a live hang, gdb's thread backtraces.
 */
#include "DrivenProgram.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <chrono>
#include <csignal>
#include <sys/stat.h>

namespace Harness {

namespace {

// Gives an empty string when the file cannot be opened, so standardError is empty before anything
// has been written.
QString readWhole(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(in.readAll()) : QString();
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reads [x, y, width, height]; missing or non-numeric entries become 0, so an absent rect gives an
// empty QRect at the origin.
QRect rectOf(const QJsonValue& json) {
    const QJsonArray rect = json.toArray();
    return QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
}

// Absent keys give empty strings and false rather than an error.
Widget widgetOf(const QJsonObject& json) {
    return {json.value("class").toString(), json.value("name").toString(), json.value("text").toString(),
            json.value("enabled").toBool(), rectOf(json.value("rect"))};
}

std::vector<Widget> widgetsOf(const QJsonValue& array) {
    std::vector<Widget> widgets;
    for (const QJsonValue& entry : array.toArray()) {
        widgets.push_back(widgetOf(entry.toObject()));
    }
    return widgets;
}

// "minimum" is a [width, height] pair; the ratio is 1 when the answer has no numeric "ratio".
WindowOnScreen windowOnScreen(const QJsonObject& json) {
    const auto size = [&json](const char* key) {
        const QJsonArray pair = json.value(key).toArray();
        return QSize(pair.at(0).toInt(), pair.at(1).toInt());
    };
    return {rectOf(json.value("frame")), size("minimum"), rectOf(json.value("available")),
            json.value("ratio").toDouble(1)};
}

QJsonArray pointJson(QPoint point) {
    return {point.x(), point.y()};
}

// The program's messages go to standard error with their kind in front (QT_MESSAGE_PATTERN below): its
// debug lines, which are its log, are expected; a warning, a critical message or a fatal one is a fault.
// So is a line that no Qt message starts (and so comes from a library or a helper process writing there
// itself) when it says it reports an error or a warning.
bool isFault(const QString& line) {
    for (const char* kind : {"[warning] ", "[critical] ", "[fatal] "}) {
        if (line.startsWith(QLatin1String(kind))) {
            return true;
        }
    }
    for (const char* kind : {"[debug] ", "[info] "}) {
        if (line.startsWith(QLatin1String(kind))) {
            return false;
        }
    }
    // Only lines without a known kind prefix reach this test; for example "some library: error 3"
    // counts as a fault, while "[debug] error retried" already returned false above.
    return line.contains(QLatin1String("error"), Qt::CaseInsensitive) ||
           line.contains(QLatin1String("warning"), Qt::CaseInsensitive);
}

} // namespace

DrivenProgram::DrivenProgram(const Setup& given)
    : setup(given) {
    QDir root(setup.folder);
    // These are the folders that HOME and the XDG variables point at below; mkpath also succeeds
    // when a folder is already there.
    for (const char* folder : {"home", "config", "data", "caches", "runtime"}) {
        root.mkpath(QString::fromLatin1(folder));
    }
    // Qt wants the runtime folder private to its user.
    ::chmod(root.filePath("runtime").toLocal8Bit().constData(), 0700);

    const QString socketPath = root.filePath("driver.sock");
    // Removes a socket file left at this path by an earlier run, which would otherwise make listen
    // fail.
    QLocalServer::removeServer(socketPath);
    if (!server.listen(socketPath)) {
        throw HarnessFailure("cannot listen at " + socketPath.toStdString());
    }

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", setup.display);
    environment.insert("HOME", root.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
    environment.insert("XDG_DATA_HOME", root.filePath("data"));
    environment.insert("XDG_CACHE_HOME", root.filePath("caches"));
    environment.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    // No session bus: without an address, Qt's accessibility bridge would have one launched for the X
    // display, which can keep the program waiting for many seconds on a busy machine.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.filePath("runtime/no-session-bus"));
    // cachesFolder returns this same path.
    environment.insert("NOLVANE_CACHE_DIR", root.filePath("caches/nolvane"));
    if (!setup.resources.isEmpty()) {
        environment.insert("NOLVANE_RESOURCE_DIR", setup.resources);
    }
    if (!setup.appResources.isEmpty()) {
        environment.insert("NOLVANE_APP_RESOURCE_DIR", setup.appResources);
    }
    // Keeps any library already preloaded in the harness's environment and appends the driver
    // library after a colon; with none set, the driver library stands alone.
    const QString preload = environment.value("LD_PRELOAD");
    environment.insert("LD_PRELOAD",
                       (preload.isEmpty() ? QString() : preload + ":") + NOLVANE_PROGRAM_DRIVER);
    // The constructor waits for a connection on this path below.
    environment.insert("NOLVANE_DRIVER_SOCKET", socketPath);
    // Puts each Qt message's type in brackets in front of it, the form isFault reads back from
    // stderr.txt.
    environment.insert("QT_MESSAGE_PATTERN", "[%{type}] %{message}");
    // Setup's variables are inserted last, so they override any value set above, DISPLAY and
    // LD_PRELOAD included.
    for (const auto& [name, value] : setup.environment) {
        environment.insert(name, value);
    }
    process.setProcessEnvironment(environment);
    // Output goes to files rather than pipes, so nothing has to drain them and standardError can
    // reread the whole log at any time.
    process.setStandardOutputFile(root.filePath("stdout.txt"));
    process.setStandardErrorFile(root.filePath("stderr.txt"));
    process.start(QStringLiteral(NOLVANE_PROGRAM), {});
    if (!process.waitForStarted(30000)) {
        throw HarnessFailure("the program did not start: " + process.errorString().toStdString());
    }
    // One 30-second deadline covers both the connection and the hello line.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!server.hasPendingConnections() && std::chrono::steady_clock::now() < deadline) {
        server.waitForNewConnection(100);
        // Throws at once if the program ends during startup, rather than waiting out the deadline.
        checkRunning();
    }
    socket = server.nextPendingConnection();
    if (socket == nullptr) {
        // fail never returns, so the code below never works with a null socket.
        fail("the driver never called");
    }
    while (!socket->canReadLine() && std::chrono::steady_clock::now() < deadline) {
        socket->waitForReadyRead(100);
    }
    // Only the first line is checked, and only for a "hello" key; a line that is not a JSON object
    // gives an empty object and fails here.
    if (!QJsonDocument::fromJson(socket->readLine()).object().contains("hello")) {
        fail("the driver did not say hello");
    }
    // Construction ends only once a QMainWindow is found, with the default patience of 20 s, so
    // later commands meet a program whose main window is up.
    eventually([this] { return !find(Sel::cls("QMainWindow")).empty(); }, "the main window to show");
}

DrivenProgram::~DrivenProgram() {
    // A program that terminate or waitForExit already ended is NotRunning and is left alone; one
    // that still runs is killed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QJsonObject DrivenProgram::command(const QString& op, QJsonObject arguments) {
    checkRunning();
    arguments.insert("op", op);
    // Ids start at 1 and rise by one per command; the answer is taken as the next line read, not
    // matched by id.
    arguments.insert("id", ++lastId);
    socket->write(QJsonDocument(arguments).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits in 50 ms slices with checkRunning between them, so a crash is reported as a crash
    // rather than as a ten-second hang.
    while (!socket->canReadLine()) {
        if (std::chrono::steady_clock::now() > deadline) {
            fail("the program did not answer \"" + compact(arguments) + "\" within 10 s: it hangs");
        }
        socket->waitForReadyRead(50);
        checkRunning();
    }
    const QJsonObject answer = QJsonDocument::fromJson(socket->readLine()).object();
    // A missing or non-boolean "ok" counts as a refusal; the message then joins the op and the
    // driver's "error", as in "click: " followed by that error.
    if (!answer.value("ok").toBool()) {
        fail(op + ": " + answer.value("error").toString());
    }
    return answer;
}

void DrivenProgram::fail(const QString& message) const {
    QString whole = message;
    // Where a program that still runs stands (a hang), when a debugger is at hand.
    const QString debugger = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    // Backtraces are attached only while the process still runs and gdb is on the PATH; gdb may
    // take up to a minute.
    if (process.state() == QProcess::Running && !debugger.isEmpty()) {
        QProcess gdb;
        gdb.start(debugger,
                  {"-p", QString::number(process.processId()), "-batch", "-ex", "thread apply all bt 30"});
        gdb.waitForFinished(60000);
        whole += "\nThe program's threads:\n" + QString::fromLocal8Bit(gdb.readAllStandardOutput()) +
                 QString::fromLocal8Bit(gdb.readAllStandardError());
    }
    // Read from its file, so it holds everything the program wrote there so far.
    const QString errors = standardError();
    if (!errors.isEmpty()) {
        whole += "\nThe program's standard error:\n" + errors;
    }
    throw HarnessFailure(whole.toStdString());
}

void DrivenProgram::checkRunning() const {
    if (process.state() != QProcess::NotRunning) {
        return;
    }
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    // A normal exit with code 3, for example, gives "the program ended with status 3".
    fail(crashed ? QStringLiteral("the program crashed")
                 : QStringLiteral("the program ended with status %1").arg(process.exitCode()));
}

bool DrivenProgram::running() const {
    return process.state() != QProcess::NotRunning;
}

// The condition is tried before any sleep, so one that already holds returns at once; each failed
// try sleeps 20 ms and then checks that the program still runs.
void DrivenProgram::eventually(const std::function<bool()>& condition, const QString& what,
                               std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            fail("waited in vain for " + what);
        }
        QThread::msleep(20);
        checkRunning();
    }
}

// One round trip per call; an answer without "found" gives an empty vector.
std::vector<Widget> DrivenProgram::find(const Sel& selector) {
    return widgetsOf(command("find", {{"sel", selector.json}}).value("found"));
}

Widget DrivenProgram::waitFor(const Sel& selector, std::chrono::milliseconds patience) {
    std::vector<Widget> found;
    // Keeps the last result in found, so the caller gets the widget without another query; zero
    // matches and several matches both keep waiting, so an ambiguous selector fails when the
    // patience runs out.
    eventually([&] { return (found = find(selector)).size() == 1; },
               "one widget to match " + compact(selector.json), patience);
    return found.front();
}

void DrivenProgram::waitUntilGone(const Sel& selector, std::chrono::milliseconds patience) {
    eventually([&] { return find(selector).empty(); }, "no widget to match " + compact(selector.json),
               patience);
}

std::vector<Widget> DrivenProgram::texts(const Sel& selector) {
    // Waiting first makes a missing or ambiguous widget fail with the waitFor message rather than
    // with the driver's refusal.
    waitFor(selector);
    return widgetsOf(command("texts", {{"sel", selector.json}}).value("texts"));
}

// No further command is needed: the text came with the widget that waitFor's last find returned.
QString DrivenProgram::text(const Sel& selector) {
    return waitFor(selector).text;
}

QJsonValue DrivenProgram::property(const Sel& selector, const QString& name) {
    waitFor(selector);
    return command("property", {{"sel", selector.json}, {"name", name}}).value("value");
}

void DrivenProgram::click(const Sel& selector, std::optional<QPoint> at) {
    waitFor(selector);
    QJsonObject arguments{{"sel", selector.json}};
    // Without a point, the request carries only the selector.
    if (at) {
        arguments.insert("at", pointJson(*at));
    }
    command("click", arguments);
}

void DrivenProgram::drag(const Sel& selector, QPoint from, QPoint to, int steps) {
    waitFor(selector);
    command("drag",
            {{"sel", selector.json}, {"from", pointJson(from)}, {"to", pointJson(to)}, {"steps", steps}});
}

void DrivenProgram::type(const Sel& selector, const QString& text, bool replace) {
    waitFor(selector);
    command("type", {{"sel", selector.json}, {"text", text}, {"replace", replace}});
}

// Without a selector the arguments stay as they are, and the command goes to the driver's default
// target.
void DrivenProgram::aimAt(const std::optional<Sel>& selector, QJsonObject& arguments) {
    if (selector) {
        waitFor(*selector);
        arguments.insert("sel", selector->json);
    }
}

void DrivenProgram::key(const QString& key, std::optional<Sel> selector) {
    QJsonObject arguments{{"key", key}};
    aimAt(selector, arguments);
    command("key", arguments);
}

// The path always has two levels: an entry of the menu bar and an item in its menu.
void DrivenProgram::menu(const QString& entry, const QString& item) {
    command("menu", {{"path", QJsonArray{entry, item}}});
}

void DrivenProgram::choose(const Sel& selector, const QString& text) {
    waitFor(selector);
    command("choose", {{"sel", selector.json}, {"text", text}});
}

std::vector<Widget> DrivenProgram::tabs(const Sel& selector) {
    waitFor(selector);
    return widgetsOf(command("tabs", {{"sel", selector.json}}).value("tabs"));
}

QRect DrivenProgram::grab(const QString& file, std::optional<Sel> selector) {
    QJsonObject arguments{{"file", file}};
    aimAt(selector, arguments);
    return rectOf(command("grab", arguments).value("rect"));
}

QStringList DrivenProgram::layoutFaults(std::optional<Sel> window) {
    QJsonObject arguments;
    aimAt(window, arguments);
    QStringList faults;
    for (const QJsonValue& fault : command("look", arguments).value("faults").toArray()) {
        faults << fault.toString();
    }
    return faults;
}

WindowOnScreen DrivenProgram::screen(std::optional<Sel> window) {
    // Passes Setup.framed so that the window's place is read the same way for a display with a
    // window manager frame as for one without.
    QJsonObject arguments{{"framed", setup.framed}};
    aimAt(window, arguments);
    return windowOnScreen(command("screen", arguments));
}

WindowOnScreen DrivenProgram::resize(std::optional<Sel> window, std::optional<QSize> size) {
    QJsonObject arguments{{"framed", setup.framed}};
    aimAt(window, arguments);
    // Without a size, no "size" key is sent.
    if (size) {
        arguments.insert("size", QJsonArray{size->width(), size->height()});
    }
    return windowOnScreen(command("resize", arguments));
}

std::vector<TabStop> DrivenProgram::tabWalk(std::optional<Sel> window) {
    QJsonObject arguments;
    aimAt(window, arguments);
    std::vector<TabStop> stops;
    for (const QJsonValue& entry : command("tabWalk", arguments).value("stops").toArray()) {
        const QJsonObject stop = entry.toObject();
        // Each stop carries the widget's own fields beside accessibleName and focusShows, so
        // widgetOf reads the stop object directly.
        stops.push_back(
            {widgetOf(stop), stop.value("accessibleName").toString(), stop.value("focusShows").toBool()});
    }
    return stops;
}

std::optional<Widget> DrivenProgram::focused() {
    const QJsonValue widget = command("focused").value("widget");
    // A null or missing "widget" means no widget has the focus.
    if (!widget.isObject()) {
        return std::nullopt;
    }
    return widgetOf(widget.toObject());
}

std::vector<ProgressBar> DrivenProgram::progressBars() {
    std::vector<ProgressBar> bars;
    for (const QJsonValue& entry : command("progress").value("bars").toArray()) {
        const QJsonObject bar = entry.toObject();
        // The three empty braces leave values, textsAtFull and faultsAtFull empty for the loops
        // below to fill.
        ProgressBar seen{bar.value("name").toString(),     bar.value("window").toString(),      {}, {}, {},
                         rectOf(bar.value("frameAtFull")), rectOf(bar.value("availableAtFull"))};
        for (const QJsonValue& value : bar.value("values").toArray()) {
            seen.values.push_back(value.toInt());
        }
        for (const QJsonValue& text : bar.value("textsAtFull").toArray()) {
            seen.textsAtFull << text.toString();
        }
        for (const QJsonValue& fault : bar.value("faultsAtFull").toArray()) {
            seen.faultsAtFull << fault.toString();
        }
        bars.push_back(seen);
    }
    return bars;
}

void DrivenProgram::grabProgressAt(const QString& file, int percent, bool mainWindowArea) {
    command("watchProgress", {{"file", file}, {"atLeast", percent}, {"main", mainWindowArea}});
}

QString DrivenProgram::cachesFolder() const {
    return QDir(setup.folder).filePath("caches/nolvane");
}

QString DrivenProgram::standardError() const {
    return readWhole(QDir(setup.folder).filePath("stderr.txt"));
}

QStringList DrivenProgram::errorLines() const {
    QStringList faults;
    // Empty lines are dropped before isFault sees them.
    for (const QString& line : standardError().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (isFault(line)) {
            faults << line;
        }
    }
    return faults;
}

int DrivenProgram::waitForExit(std::chrono::milliseconds patience) {
    if (!process.waitForFinished(static_cast<int>(patience.count()))) {
        fail("the program did not end");
    }
    // Only a normal exit gives its code; a crash throws.
    if (process.exitStatus() == QProcess::CrashExit) {
        fail("the program crashed as it ended");
    }
    return process.exitCode();
}

int DrivenProgram::terminate() {
    // An already ended program throws here with its crash or exit status instead of being
    // signalled.
    checkRunning();
    // On Unix this sends SIGTERM, which the program may handle to end in order.
    process.terminate();
    if (!process.waitForFinished(30000)) {
        fail("the program did not end within 30 s of SIGTERM");
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        fail("the program crashed on SIGTERM");
    }
    return process.exitCode();
}

} // namespace Harness
