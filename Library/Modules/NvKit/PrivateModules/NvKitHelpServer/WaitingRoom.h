#pragma once

// Every connection of the help server, held by one thread of the room's own until its request has
// arrived whole, so that no client can keep the server from answering the others:
//
// - The thread accepts each connection at once and reads what it sends whenever something has come, never
//   waiting on one client. A request is answered only once its head (up to the blank line) is in: from
//   memory, by `Answer`, and its answer is sent the same way, as fast as the client takes it.
// - A connection has `timeout` from its accept, or from the end of its previous answer, to send the whole
//   head of its next request, and as long to take each answer; then it is closed. An idle connection
//   kept alive after its answer is closed the same way. A head longer than `maxHead` is closed at once.
// - At most `maxConnections` are held: a new one beyond them closes the one that has waited longest, so a
//   new client (the help page's) always gets in however many idle or slow ones there are, and the server
//   never holds more descriptors than that.
// - Its end closes the port and every connection and joins the thread; nothing a client does delays it.
//
// The room knows of HTTP only where a request head ends; HttpHelpServer.cpp answers through the HTTP
// library from the bytes the room has read.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <thread>

namespace NvKitHelpServer {

class WaitingRoom {
public:
    // Answers the request whose head is at the front of `input` (more may follow it): takes what it read
    // from the front of `input` and appends its answer to `output`. False: the connection closes once the
    // answer is sent. It runs on the room's thread and must not wait for the client.
    using Answer = std::function<bool(int socket, std::string& input, std::string& output)>;

    struct Limits {
        std::chrono::milliseconds timeout;
        std::size_t maxConnections;
    };

    static constexpr std::size_t maxHead = 32 * 1024;

    // Takes the listening socket `listener` (which it closes) and starts the thread; throws
    // std::system_error when no thread can be had.
    WaitingRoom(int listener, Limits limits, Answer answer);
    // Within a moment, whatever the clients do (an answer being made is finished first).
    ~WaitingRoom();
    WaitingRoom(const WaitingRoom&) = delete;
    WaitingRoom& operator=(const WaitingRoom&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    using Held = std::list<Connection>;

    void run();
    void acceptNew();
    bool receive(Connection& connection);
    bool proceed(Held::iterator connection);
    void restartWait(Held::iterator connection);
    void close(Held::iterator connection);

    const int listener;
    std::atomic<bool> stopping{false};
    const Limits limits;
    const Answer answer;
    // Only the thread touches these: the connection that has waited longest first.
    Held held;
    Clock::time_point listenAgain;
    std::thread thread;
};

} // namespace NvKitHelpServer
