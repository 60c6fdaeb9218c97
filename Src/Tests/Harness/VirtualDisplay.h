#pragma once

// A virtual X display (Xvfb, 24 bits, 1280x800 unless given) for whole-program runs: the server picks a
// free display number, so runs side by side do not collide. It runs without the mock USB bus's preload
// library, and ends with the object.

#include <QProcess>
#include <QSize>
#include <QString>

namespace Harness {

class VirtualDisplay {
public:
    explicit VirtualDisplay(QSize screen = QSize(1280, 800));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start.
    QString name() const { return display; }

private:
    QProcess server;
    QString display;
};

} // namespace Harness
