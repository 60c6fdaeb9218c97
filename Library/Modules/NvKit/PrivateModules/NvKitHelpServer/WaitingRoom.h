#pragma once

// Every connection of the help server, held by one thread of the room's own until its request has
// arrived whole, so that no client can keep the server from answering the others:
//
// - The thread accepts each connection at once and reads what it sends whenever something has come, never
//   waiting on one client. A request is answered only once it is in whole: from memory, by `Answer`, and
//   its answer is sent the same way, as fast as the client takes it.
// - A connection has `timeout` from its accept, or from the end of its previous answer, to send the whole
//   of its next request, and as long to take each answer; then it is closed. An idle connection kept alive
//   after its answer is closed the same way.
// - What is no request gets an error answer, and the connection closes after it: 431 for a head longer
//   than `maxHead`, 413 for a body longer than `maxBody`, 400 for anything else.
// - At most `maxConnections` are held: a new one beyond them closes the one that has waited longest, so a
//   new client (the help page's) always gets in however many idle or slow ones there are, and the server
//   never holds more descriptors than that.
// - Its end stops the thread, closes the port and every connection; nothing a client does delays it.
//
// The room parses requests and writes answers with Boost.Beast over Boost.Asio: each connection's deadline
// is its stream's, and the parser's limits bound what a request may hold. HttpHelpServer.cpp says what
// each request is answered.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace NvKitHelpServer {

namespace http = boost::beast::http;

class WaitingRoom {
public:
    using Request = http::request<http::string_body>;
    using Response = http::response<http::string_body>;
    // The answer to a request that has come whole: its status, fields and body. The room adds what
    // depends on the connection (its length, whether it stays open) and sends no body to a HEAD. It runs
    // on the room's thread.
    using Answer = std::function<Response(const Request&)>;

    struct Limits {
        std::chrono::milliseconds timeout;
        std::size_t maxConnections;
    };

    static constexpr std::size_t maxHead = 32 * 1024;
    // A help page sends no bodies.
    static constexpr std::size_t maxBody = 32 * 1024;

    WaitingRoom(Limits limits, Answer answer);
    // Within a moment, whatever the clients do (an answer being made is finished first).
    ~WaitingRoom();
    WaitingRoom(const WaitingRoom&) = delete;
    WaitingRoom& operator=(const WaitingRoom&) = delete;

    // A short answer of `status` whose body is its reason, in plain text.
    static Response plainAnswer(http::status status);

    // Listens on `at`; false when it cannot be bound (another socket has it, say). Each try starts afresh,
    // whatever the one before it met. Before open() only.
    bool bind(const boost::asio::ip::tcp::endpoint& at);
    // Starts the thread that holds the connections; throws std::system_error when no thread can be had.
    void open();

private:
    struct Connection;
    using Held = std::list<std::shared_ptr<Connection>>;

    void accept();
    void pauseListening();
    void acceptNew();
    void receive(const std::shared_ptr<Connection>& connection);
    void received(const std::shared_ptr<Connection>& connection, boost::system::error_code failed);
    void send(const std::shared_ptr<Connection>& connection, Response response, bool headOnly);
    void endAfterAnswer(const std::shared_ptr<Connection>& connection);
    void dropInput(const std::shared_ptr<Connection>& connection);
    void restartWait(Connection& connection);
    void close(Connection& connection);

    const Limits limits;
    const Answer answer;
    // Destroyed last: with it go the pending operations, and with them the connections only they held.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor listener;
    boost::asio::steady_timer listenAgain;
    // Only the thread touches these: the connection that has waited longest first.
    Held held;
    std::thread thread;
};

} // namespace NvKitHelpServer
