#include "NvKit/Source/Model/GlobelModel.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstanceLock.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>

namespace {

// A termination signal asks the event loop to quit, so the program always leaves through its normal
// shut-down path. The handler only writes one byte; the loop does the rest.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// Installed first thing, so a signal that arrives while the program is still starting is not lost.
void catchTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void quitOnTerminationSignals(QApplication& app) {
    if (signalPipe[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
}

} // namespace

int main(int argc, char** argv) {
    catchTerminationSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nolvane"));
    QApplication::setApplicationVersion(QStringLiteral(NOLVANE_VERSION));
    // The application id names the company whose devices this build admits.
    NvKit::GlobelModel::setApplicationId(QStringLiteral(NOLVANE_APPLICATION_ID));
    quitOnTerminationSignals(app);

    // Two copies would share one working folder, and the first to quit would delete it under the other.
    const auto caches = NvKit::PathUtils::cachesPath();
    auto lock = caches
                    ? NvKit::InstanceLock::acquire(*caches)
                    : std::variant<NvKit::InstanceLock, std::string>("Nolvane cannot find its cache folder.");
    if (const auto* refusal = std::get_if<std::string>(&lock)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        if (QGuiApplication::platformName() != QLatin1String("offscreen") &&
            QGuiApplication::platformName() != QLatin1String("minimal")) {
            QMessageBox::critical(nullptr, QStringLiteral("Nolvane"), QString::fromStdString(*refusal));
        }
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Nolvane"));
    window.resize(960, 640);
    window.show();
    return app.exec();
}
