/*
 * Asks HTTP/1.1 GETs and blocks for each answer: get() starts a connect, write and read chain on
 * the connection's own io_context and runs it to the end, under one patience-scaled expiry for the
 * whole chain. The connection and its read buffer last between calls; any failure closes the
 * connection, so the next get() connects anew.
 */
#include "LocalClients/HttpClient.h"

#include "Patience.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>

namespace NolvaneTest {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using namespace std::chrono_literals;

std::string textOf(beast::string_view text) {
    return {text.data(), text.size()};
}

} // namespace

std::string HttpAnswer::header(std::string_view name) const {
    // tolower takes each byte through unsigned char, as it needs for bytes above 127, and the
    // four-iterator std::equal also demands equal lengths; the first matching field wins, and an
    // empty value looks the same as none.
    const auto sameName = [name](const auto& field) {
        return std::equal(name.begin(), name.end(), field.first.begin(), field.first.end(),
                          [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    };
    const auto field = std::find_if(fields.begin(), fields.end(), sameName);
    return field != fields.end() ? field->second : std::string();
}

struct HttpClient::Connection {
    Connection(std::uint32_t port, std::string host)
        : stream(io)
        , at(net::ip::make_address(host), static_cast<unsigned short>(port))
        , host(std::move(host) + ":" + std::to_string(port)) {}

    net::io_context io;
    beast::tcp_stream stream;
    const net::ip::tcp::endpoint at;
    const std::string host;
    bool connected = false;
    // Kept between calls, since bytes read past one answer belong to the next.
    beast::flat_buffer buffer;
};

HttpClient::HttpClient(std::uint32_t port, std::string host)
    : connection(std::make_unique<Connection>(port, std::move(host))) {}

HttpClient::~HttpClient() = default;

HttpAnswer HttpClient::get(const std::string& target, const HttpFields& fields) {
    Connection& c = *connection;
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, c.host);
    for (const auto& [name, value] : fields) {
        // set() replaces a field of the same name, so a caller's Host overrides the default.
        request.set(name, value);
    }
    http::response<http::string_body> response;
    error_code failed;
    // Each handler stores its error and goes on only without one, so `failed` holds the first
    // failure and the chain stops there.
    const auto read = [&] {
        http::async_read(c.stream, c.buffer, response,
                         [&](error_code error, std::size_t) { failed = error; });
    };
    const auto write = [&] {
        http::async_write(c.stream, request, [&](error_code error, std::size_t) {
            failed = error;
            if (!error) {
                read();
            }
        });
    };
    // Covers connect, write and read together; running out ends the pending step with a time-out
    // error.
    c.stream.expires_after(TestSupport::patient(5s));
    if (c.connected) {
        write();
    } else {
        c.stream.async_connect(c.at, [&](error_code error) {
            failed = error;
            c.connected = !error;
            if (!error) {
                write();
            }
        });
    }
    // run() returns once the chain has no more work, leaving the context stopped; without
    // restart() a later get() would run nothing.
    c.io.restart();
    c.io.run();

    HttpAnswer answer;
    // Taken before a failure resets it: true when the connection was made, even if the write or
    // read then failed.
    answer.connected = c.connected;
    if (failed) {
        answer.error = failed.message();
        c.stream.close();
        c.connected = false;
        return answer;
    }
    answer.status = response.result_int();
    for (const auto& field : response) {
        answer.fields.emplace_back(textOf(field.name_string()), textOf(field.value()));
    }
    answer.body = std::move(response.body());
    return answer;
}

HttpAnswer httpGet(std::uint32_t port, const std::string& target, const HttpFields& fields,
                   std::string host) {
    return HttpClient(port, std::move(host)).get(target, fields);
}

} // namespace NolvaneTest
