#include "WaitingRoom.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace NvKitHelpServer {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using boost::system::error_code;

// New connections taken in one go, so that a flood of them still lets the held ones be served.
constexpr int acceptBurst = 64;
// When no new connection can be taken (the process has no descriptor or memory for one, say), the room
// waits this long before it tries again.
constexpr std::chrono::milliseconds outOfResourcesPause{50};
// What is read at a time from a client whose connection is ending.
constexpr std::size_t drainChunk = 4096;

// A failure of the request itself, not of its connection: the client is told.
bool isRequestFault(error_code failed) {
    return failed.category() == http::make_error_code(http::error::end_of_stream).category() &&
           failed != http::error::end_of_stream && failed != http::error::partial_message;
}

http::status statusFor(error_code requestFault) {
    if (requestFault == http::error::header_limit) {
        return http::status::request_header_fields_too_large;
    }
    if (requestFault == http::error::body_limit) {
        return http::status::payload_too_large;
    }
    return http::status::bad_request;
}

} // namespace

struct WaitingRoom::Connection {
    explicit Connection(net::io_context& io)
        : stream(io) {}

    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    // The answer under way, and what sends it.
    Response response;
    std::optional<http::response_serializer<http::string_body>> serializer;
    // Its place in `held`; none once closed, when what is still pending for it only ends.
    std::optional<Held::iterator> place;
};

WaitingRoom::WaitingRoom(Limits limits, Answer answer)
    : limits(limits)
    , answer(std::move(answer))
    , listener(io)
    , listenAgain(io) {}

WaitingRoom::~WaitingRoom() {
    // The thread leaves its loop once the handler it runs (if any) returns. Then every connection closes,
    // and the port with the members.
    io.stop();
    if (thread.joinable()) {
        thread.join();
    }
    while (!held.empty()) {
        close(*held.front());
    }
}

WaitingRoom::Response WaitingRoom::plainAnswer(http::status status) {
    Response response{status, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    const auto reason = response.reason();
    response.body().assign(reason.data(), reason.size());
    return response;
}

bool WaitingRoom::bind(const tcp::endpoint& at) {
    error_code failed;
    listener.close(failed);
    // The port's socket is not to be handed down to the tools the program runs: it would keep the port
    // (and every connection, see acceptNew()) open for as long as they run.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    listener.assign(tcp::v4(), socket, failed);
    if (failed) {
        ::close(socket);
        return false;
    }
    // SO_REUSEADDR lets a port whose last connections are still winding down be bound again; no other
    // socket can listen on it beside this one (which SO_REUSEPORT would allow).
    listener.set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed) {
        listener.bind(at, failed);
    }
    // A burst of connections waits in the kernel rather than being refused.
    if (!failed) {
        listener.listen(tcp::acceptor::max_listen_connections, failed);
    }
    if (failed) {
        listener.close(failed);
        return false;
    }
    return true;
}

void WaitingRoom::open() {
    accept();
    thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "HelpServer");
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception&) {
                // Short of memory in some connection's step: that one is left to the cap (or the end),
                // the others go on.
            }
        }
    });
}

void WaitingRoom::accept() {
    listener.async_wait(tcp::acceptor::wait_read, [this](error_code failed) {
        if (failed) {
            pauseListening();
            return;
        }
        acceptNew();
    });
}

void WaitingRoom::pauseListening() {
    listenAgain.expires_after(outOfResourcesPause);
    listenAgain.async_wait([this](error_code) { accept(); });
}

void WaitingRoom::acceptNew() {
    for (int i = 0; i < acceptBurst; ++i) {
        // accept4() rather than the acceptor's own accept: a connection must not be handed down to a tool
        // the program runs either, or the client would not see it close while the tool runs.
        const int socket =
            ::accept4(listener.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the kernel's queue, and the port keeps saying so: listening on
                // would spin until something else in the process lets a descriptor go.
                pauseListening();
                return;
            }
            break; // none waiting
        }
        if (!held.empty() && held.size() >= limits.maxConnections) {
            close(*held.front());
        }
        const auto connection = std::make_shared<Connection>(io);
        error_code failed;
        connection->stream.socket().assign(tcp::v4(), socket, failed);
        if (failed) {
            ::close(socket);
            continue;
        }
        connection->place = held.insert(held.end(), connection);
        connection->stream.expires_after(limits.timeout);
        receive(connection);
    }
    accept();
}

void WaitingRoom::receive(const std::shared_ptr<Connection>& connection) {
    auto& parser = connection->parser.emplace();
    parser.header_limit(static_cast<std::uint32_t>(maxHead));
    parser.body_limit(std::uint64_t{maxBody});
    http::async_read(connection->stream, connection->buffer, parser,
                     [this, connection](error_code failed, std::size_t) { received(connection, failed); });
}

void WaitingRoom::received(const std::shared_ptr<Connection>& connection, error_code failed) {
    if (!connection->place) {
        return;
    }
    if (failed && !isRequestFault(failed)) {
        close(*connection); // gone, failed, or past its deadline
        return;
    }
    restartWait(*connection);
    if (failed) {
        Response fault = plainAnswer(statusFor(failed));
        fault.keep_alive(false);
        send(connection, std::move(fault), false);
        return;
    }
    const Request& request = connection->parser->get();
    Response response;
    try {
        response = answer(request);
    } catch (const std::exception&) {
        close(*connection); // short of memory for this answer
        return;
    }
    response.version(11);
    response.keep_alive(request.keep_alive());
    if (response.keep_alive()) {
        // What a client that keeps its connection open is told about the deadline.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.timeout).count();
        response.set(http::field::keep_alive, "timeout=" + std::to_string(seconds));
    }
    send(connection, std::move(response), request.method() == http::verb::head);
}

void WaitingRoom::send(const std::shared_ptr<Connection>& connection, Response response, bool headOnly) {
    response.prepare_payload();
    connection->response = std::move(response);
    auto& serializer = connection->serializer.emplace(connection->response);
    auto sent = [this, connection](error_code failed, std::size_t) {
        if (!connection->place) {
            return;
        }
        if (failed) {
            close(*connection);
        } else if (!connection->response.keep_alive()) {
            endAfterAnswer(connection);
        } else {
            restartWait(*connection);
            receive(connection);
        }
    };
    if (headOnly) {
        http::async_write_header(connection->stream, serializer, std::move(sent));
    } else {
        http::async_write(connection->stream, serializer, std::move(sent));
    }
}

// Closed with input still unread, the connection would be reset, and the client could lose the answer
// that is on its way: so the room says it is done and drops what still comes, until the client closes its
// end or the deadline comes.
void WaitingRoom::endAfterAnswer(const std::shared_ptr<Connection>& connection) {
    error_code ignored;
    connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    dropInput(connection);
}

void WaitingRoom::dropInput(const std::shared_ptr<Connection>& connection) {
    connection->stream.async_read_some(connection->buffer.prepare(drainChunk),
                                       [this, connection](error_code failed, std::size_t) {
                                           if (!connection->place) {
                                               return;
                                           }
                                           if (failed) {
                                               close(*connection);
                                           } else {
                                               dropInput(connection);
                                           }
                                       });
}

// The connection's wait begins now: its request's answer (or its next request) has its deadline from
// here, and it goes to the back.
void WaitingRoom::restartWait(Connection& connection) {
    held.splice(held.end(), held, *connection.place);
    connection.stream.expires_after(limits.timeout);
}

void WaitingRoom::close(Connection& connection) {
    if (!connection.place) {
        return;
    }
    connection.stream.close();
    const Held::iterator place = *connection.place;
    connection.place.reset();
    held.erase(place); // perhaps its last owner
}

} // namespace NvKitHelpServer
