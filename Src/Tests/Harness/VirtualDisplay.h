#pragma once

// A virtual X display (Xvfb, 24 bits, 1280x800 unless given) for whole-program runs: the server picks a
// free display number, so runs side by side do not collide. With a window manager (openbox), windows get the
// frames and title bars they have on a desktop; it runs with a home and configuration folders of its own,
// and the display is handed out only once it manages windows. Both run without the mock USB bus's preload
// library, and end with the object.

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace Harness {

class VirtualDisplay {
public:
    explicit VirtualDisplay(QSize screen = QSize(1280, 800), bool windowManager = false);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server (or the window manager asked for) did not start.
    QString name() const { return display; }
    // Whether a window manager frames the windows.
    bool framesWindows() const { return managed; }

private:
    bool startWindowManager();

    QProcess server;
    QProcess manager;
    QTemporaryDir managerHome;
    QString display;
    bool managed = false;
};

} // namespace Harness
