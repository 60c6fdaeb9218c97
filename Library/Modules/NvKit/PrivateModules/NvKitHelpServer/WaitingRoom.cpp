#include "WaitingRoom.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace NvKitHelpServer {

namespace {

// New connections taken in one go, so that a flood of them still lets the held ones be served.
constexpr int acceptBurst = 64;
// When the process has no descriptor (or memory) for a new connection, the room waits this long before
// it accepts again.
constexpr std::chrono::milliseconds outOfResourcesPause{50};

} // namespace

struct WaitingRoom::Connection {
    Connection(int socket, Clock::time_point since)
        : socket(socket)
        , since(since) {}

    int socket;
    // When its current wait began: its accept, the arrival of the head it is being answered for, or the
    // end of its previous answer.
    Clock::time_point since;
    std::string input;
    // How much of `input` has been searched for the end of a head.
    std::size_t searched = 0;
    std::string output;
    std::size_t sent = 0;
    // The client has closed its side: what it sent whole is still answered, then the connection closes.
    bool ended = false;
    bool closeAfterAnswer = false;

    bool answering() const { return sent < output.size(); }

    // A head ends with an empty line; lines end in "\n", an empty one is "\r\n".
    bool headArrived() {
        const std::size_t from = searched < 2 ? 0 : searched - 2;
        searched = input.size();
        return input.find("\n\r\n", from) != std::string::npos;
    }
};

WaitingRoom::WaitingRoom(int listener, Limits limits, Answer answer)
    : listener(listener)
    , limits(limits)
    , answer(std::move(answer)) {
    // The library listens with a short backlog: a burst of connections should wait in the kernel rather
    // than be refused. And accepting must never block the thread.
    ::listen(listener, SOMAXCONN);
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    try {
        thread = std::thread([this] { run(); });
    } catch (...) {
        ::close(listener);
        throw;
    }
}

WaitingRoom::~WaitingRoom() {
    // A port shut down wakes the thread's wait on it at once; accepting on it then fails.
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
}

void WaitingRoom::run() {
    pthread_setname_np(pthread_self(), "HelpServer");
    std::vector<pollfd> polled;
    std::vector<Held::iterator> polledConnections;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool listening = now >= listenAgain;
        polled.assign({{listener, static_cast<short>(listening ? POLLIN : 0), 0}});
        polledConnections.clear();
        for (auto connection = held.begin(); connection != held.end(); ++connection) {
            polled.push_back(
                {connection->socket, static_cast<short>(connection->answering() ? POLLOUT : POLLIN), 0});
            polledConnections.push_back(connection);
        }
        // Every wait is as long, and a connection whose wait begins goes to the back: the front's ends first.
        std::optional<Clock::time_point> next;
        if (!held.empty()) {
            next = held.front().since + limits.timeout;
        }
        if (!listening) {
            next = std::min(next.value_or(listenAgain), listenAgain);
        }
        int waitMs = -1;
        if (next) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            waitMs = static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
        }
        const bool polledAll = ::poll(polled.data(), polled.size(), waitMs) >= 0;
        if (stopping) {
            break;
        }
        if (!polledAll) {
            continue; // interrupted, or short of memory for a moment
        }
        for (std::size_t i = 0; i < polledConnections.size(); ++i) {
            if (polled[i + 1].revents == 0) {
                continue;
            }
            const Held::iterator connection = polledConnections[i];
            if (!((connection->answering() || receive(*connection)) && proceed(connection))) {
                close(connection);
            }
        }
        const Clock::time_point late = Clock::now() - limits.timeout;
        while (!held.empty() && held.front().since <= late) {
            close(held.begin());
        }
        if ((polled[0].revents & POLLIN) != 0) {
            acceptNew();
        }
    }
    while (!held.empty()) {
        close(held.begin());
    }
    ::close(listener);
}

void WaitingRoom::acceptNew() {
    for (int i = 0; i < acceptBurst; ++i) {
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the kernel's queue, and the port keeps saying so: listening
                // on would spin until something else in the process lets a descriptor go.
                listenAgain = Clock::now() + outOfResourcesPause;
            }
            return; // none waiting, or none to be had for now
        }
        if (!held.empty() && held.size() >= limits.maxConnections) {
            close(held.begin());
        }
        const Held::iterator connection = held.emplace(held.end(), socket, Clock::now());
        // A client sends its request with its connection: it is often here already.
        if (!(receive(*connection) && proceed(connection))) {
            close(connection);
        }
    }
}

// Reads what has come, up to the largest head; false when the connection failed.
bool WaitingRoom::receive(Connection& connection) {
    char chunk[4096];
    while (!connection.ended && connection.input.size() < maxHead) {
        const std::size_t wanted = std::min(sizeof chunk, maxHead - connection.input.size());
        const ssize_t got = ::recv(connection.socket, chunk, wanted, 0);
        if (got > 0) {
            connection.input.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0) {
            connection.ended = true;
        } else if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
    return true;
}

// Sends what it can of the answer under way, then answers each whole request that has come, as far as
// the client takes the answers; false when the connection is to close.
bool WaitingRoom::proceed(Held::iterator connection) {
    Connection& c = *connection;
    for (;;) {
        while (c.answering()) {
            const ssize_t sent =
                ::send(c.socket, c.output.data() + c.sent, c.output.size() - c.sent, MSG_NOSIGNAL);
            if (sent >= 0) {
                c.sent += static_cast<std::size_t>(sent);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true; // the rest once it has taken this
            } else if (errno != EINTR) {
                return false;
            }
        }
        if (!c.output.empty()) {
            c.output.clear();
            c.sent = 0;
            if (c.closeAfterAnswer) {
                return false;
            }
            restartWait(connection);
        }
        if (!c.headArrived()) {
            return !c.ended && c.input.size() < maxHead;
        }
        const bool keepOpen = answer(c.socket, c.input, c.output);
        c.searched = 0;
        c.closeAfterAnswer = !keepOpen || c.ended;
        if (c.output.empty()) {
            return false; // nothing to say: nothing more will come of it
        }
        restartWait(connection);
    }
}

void WaitingRoom::restartWait(Held::iterator connection) {
    connection->since = Clock::now();
    held.splice(held.end(), held, connection);
}

void WaitingRoom::close(Held::iterator connection) {
    ::close(connection->socket);
    held.erase(connection);
}

} // namespace NvKitHelpServer
