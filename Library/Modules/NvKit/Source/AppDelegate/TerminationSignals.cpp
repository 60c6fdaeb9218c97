#include "NvKit/Source/AppDelegate/TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NvKit {

namespace {

int signalSockets[2] = {-1, -1};

void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalSockets[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

void TerminationSignals::catchSignals() {
    if (signalSockets[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        return;
    }
    // Neither end may block: the handler must never wait, and the reader drains whatever is there.
    ::fcntl(signalSockets[0], F_SETFL, O_NONBLOCK);
    ::fcntl(signalSockets[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void TerminationSignals::deliverTo(QObject* context, std::function<void()> onSignal) {
    if (signalSockets[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        // A byte left unread keeps the notifier firing for ever: the loop would spin.
        std::array<char, 64> bytes{};
        while (::read(signalSockets[0], bytes.data(), bytes.size()) > 0) {
        }
        onSignal();
    });
}

} // namespace NvKit
