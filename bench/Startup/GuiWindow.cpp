// An empty window without widgets (Qt Gui alone), to show what the widgets library adds at start. It says
// when it is on screen as the start-up probe does (Plinthkit/Source/CommonUtil/Window/StartupProbe.h),
// which it cannot link: that would load the widgets.
#include <QGuiApplication>
#include <QRasterWindow>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

class Window : public QRasterWindow {
protected:
    void exposeEvent(QExposeEvent* event) override {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !shown && qEnvironmentVariableIsSet("NOLVANE_STARTUP_PROBE")) {
            shown = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    timespec time{};
                    clock_gettime(CLOCK_MONOTONIC, &time);
                    std::printf("first-window %lld\n",
                                static_cast<long long>(time.tv_sec) * 1000000000 + time.tv_nsec);
                    std::fflush(stdout);
                    std::raise(SIGSTOP);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
    }

private:
    bool shown = false;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Window window;
    window.resize(960, 640);
    window.show();
    return QGuiApplication::exec();
}
