#pragma once

// An HTTP client on this machine, over Boost.Beast, that asks as a web view does: each get() sends one GET
// over the client's connection (made with the first, kept open while the server keeps it) and waits a
// few seconds at most for the answer.
//
//     HttpClient client(port);
//     const HttpAnswer page = client.get("/", {{"Range", "bytes=0-9"}});
//     ASSERT_TRUE(page) << page.error;
//     EXPECT_EQ(page.status, 206);
//     EXPECT_EQ(page.header("Content-Range"), "bytes 0-9/52");
//
// httpGet() does one get() over a connection of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NolvaneTest {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    // Why no answer came; empty when one did.
    std::string error;
    // Whether the connection was made (a server listened).
    bool connected = false;
    unsigned status = 0;
    HttpFields fields;
    std::string body;

    explicit operator bool() const { return error.empty(); }
    // The value of the field `name` (in any case); empty when there is none.
    std::string header(std::string_view name) const;
};

class HttpClient {
public:
    explicit HttpClient(std::uint32_t port, std::string host = "127.0.0.1");
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpAnswer get(const std::string& target, const HttpFields& fields = {});

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

HttpAnswer httpGet(std::uint32_t port, const std::string& target, const HttpFields& fields = {},
                   std::string host = "127.0.0.1");

} // namespace NolvaneTest
