#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace Harness {

namespace {

// The environment of the display's own processes: none of the mock USB bus.
QProcessEnvironment displayEnvironment() {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("UMOCKDEV_DIR"));
    return environment;
}

} // namespace

VirtualDisplay::VirtualDisplay(QSize screen, bool windowManager) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        return;
    }
    server.setProcessEnvironment(displayEnvironment());
    server.setStandardErrorFile(QProcess::nullDevice());
    // Xvfb writes the display number it took on the given descriptor (its standard output).
    const QString size = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp"});
    for (int i = 0; i < 300 && !server.canReadLine() && server.state() != QProcess::NotRunning; ++i) {
        server.waitForReadyRead(100);
    }
    const QByteArray number = server.readLine().trimmed();
    if (!number.isEmpty()) {
        display = QStringLiteral(":") + QString::fromLatin1(number);
    }
    if (!display.isEmpty() && windowManager && !startWindowManager()) {
        display.clear();
    }
}

bool VirtualDisplay::startWindowManager() {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty() || !managerHome.isValid()) {
        return false;
    }
    // Its settings are the system's; what it would keep goes to its own folders, never the user's.
    const QDir home(managerHome.path());
    auto environment = displayEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    manager.setProcessEnvironment(environment);
    manager.setStandardOutputFile(QProcess::nullDevice());
    manager.setStandardErrorFile(QProcess::nullDevice());
    // It runs the start-up command once it is set up to manage windows: a window mapped before that would
    // stay without a frame.
    const QString ready = home.filePath(QStringLiteral("ready"));
    manager.start(openbox, {"--sm-disable", "--startup", "touch '" + ready + "'"});
    if (!manager.waitForStarted(30000)) {
        return false;
    }
    for (int i = 0; i < 1500 && !QFile::exists(ready) && manager.state() == QProcess::Running; ++i) {
        QThread::msleep(20);
    }
    managed = QFile::exists(ready) && manager.state() == QProcess::Running;
    return managed;
}

VirtualDisplay::~VirtualDisplay() {
    for (QProcess* process : {&manager, &server}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            process->waitForFinished(10000);
        }
    }
}

} // namespace Harness
