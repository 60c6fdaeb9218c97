#include "LocalClients/LocalClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace NolvaneTest {

LocalClient::LocalClient(std::uint32_t port)
    : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() or connect() leaves isConnected false; the descriptor from a failed
    // connect stays open until destruction.
    isConnected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

LocalClient::~LocalClient() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// The moved-from client is left with -1, so its destructor closes nothing.
LocalClient::LocalClient(LocalClient&& other) noexcept
    : fd(std::exchange(other.fd, -1))
    , isConnected(std::exchange(other.isConnected, false)) {}

LocalClient& LocalClient::operator=(LocalClient&& other) noexcept {
    // Swapping hands this client's old socket to `other`, whose destructor closes it.
    std::swap(fd, other.fd);
    std::swap(isConnected, other.isConnected);
    return *this;
}

bool LocalClient::send(std::string_view text) const {
    // MSG_NOSIGNAL turns a send on a closed connection into an error instead of SIGPIPE; a partial
    // send counts as a failure.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

void LocalClient::endSending() const {
    ::shutdown(fd, SHUT_WR);
}

LocalClient::Received LocalClient::untilClosed(std::chrono::milliseconds patience) const {
    using Clock = std::chrono::steady_clock;
    Received received;
    const Clock::time_point end = Clock::now() + patience;
    for (;;) {
        // Rounded up, so 0.4 ms left still polls for 1 ms instead of ending early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd polled{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&polled, 1, static_cast<int>(left)) <= 0) {
            return received;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            // 0 is an orderly end and ECONNRESET a reset; other errors are not counted as closes.
            received.closed = got == 0 || errno == ECONNRESET;
            return received;
        }
        received.bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

bool LocalClient::quiet() const {
    pollfd polled{fd, POLLIN, 0};
    // An end from the server also makes the socket readable, so quiet() is false once the
    // connection has closed.
    return ::poll(&polled, 1, 0) == 0;
}

// Captures the vector by reference, so it must outlive the Drip and keep its elements in place;
// `done` is declared before `thread`, so it is set before the thread reads it.
Drip::Drip(const std::vector<LocalClient>& clients, std::chrono::milliseconds pause)
    : thread([&clients, pause, this] {
        for (const LocalClient& client : clients) {
            client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        }
        while (!done) {
            for (const LocalClient& client : clients) {
                client.send("a");
            }
            std::this_thread::sleep_for(pause);
        }
    }) {}

Drip::~Drip() {
    done = true;
    // Waits for the round under way and its pause, at most one pause more.
    thread.join();
}

} // namespace NolvaneTest
