#include "VirtualDisplay.h"

#include <QStandardPaths>

namespace Harness {

VirtualDisplay::VirtualDisplay(QSize screen) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        return;
    }
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.remove(QStringLiteral("UMOCKDEV_DIR"));
    server.setProcessEnvironment(environment);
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
}

VirtualDisplay::~VirtualDisplay() {
    server.terminate();
    server.waitForFinished(10000);
}

} // namespace Harness
