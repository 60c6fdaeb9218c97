#pragma once

// A client on this machine over a plain TCP socket to 127.0.0.1, to do what a web view never would, and
// a thread that makes clients send their request a byte at a time:
//
//     std::vector<LocalClient> slow;  slow.emplace_back(port);  ...
//     const Drip drip(slow, 200ms);           // until `drip` goes, each gets a byte every 200 ms
//     EXPECT_TRUE(slow[0].untilClosed().closed);

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace NolvaneTest {

class LocalClient {
public:
    // Connected to `port` of 127.0.0.1 when `connected`.
    explicit LocalClient(std::uint32_t port);
    ~LocalClient();
    LocalClient(LocalClient&& other) noexcept;
    LocalClient& operator=(LocalClient&& other) noexcept;
    LocalClient(const LocalClient&) = delete;
    LocalClient& operator=(const LocalClient&) = delete;

    bool connected() const { return isConnected; }
    bool send(std::string_view text) const;
    // Closes the sending side only: the server sees the request end, the answer can still come.
    void endSending() const;

    struct Received {
        std::string bytes;
        bool closed = false; // by the server (an end or a reset), before the patience was up
    };
    // What comes until the server closes the connection, or `patience` is up.
    Received untilClosed(std::chrono::milliseconds patience = std::chrono::seconds(20)) const;
    // The server has neither sent anything nor closed the connection so far.
    bool quiet() const;

private:
    int fd;
    bool isConnected = false;
};

// Sends the start of a request whose header never ends to each client, then one byte of it to each, again
// and again, until it goes: each read of the server gets something, so only a deadline for the whole
// request ends them.
class Drip {
public:
    Drip(const std::vector<LocalClient>& clients, std::chrono::milliseconds pause);
    ~Drip();
    Drip(const Drip&) = delete;
    Drip& operator=(const Drip&) = delete;

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace NolvaneTest
