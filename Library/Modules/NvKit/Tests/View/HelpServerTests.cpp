// The help page's server against local clients that a web view never is: ones that send a byte at a time,
// half a request, nothing at all, or a thousand connections at once. It keeps answering the page, drops
// them at their deadline, and stops at once whatever they do.

#include "LocalClients/HttpClient.h"
#include "LocalClients/LocalClient.h"
#include "NvKit/Source/Controller/Help/HelpServer.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using NolvaneTest::Drip;
using NolvaneTest::httpGet;
using NolvaneTest::LocalClient;
using NvKit::HelpServer;
using NvKit::HelpServerSettings;

const std::string startPage = "<!DOCTYPE html><title>Help</title><p>start page</p>";
const std::string styleSheet = "body { margin: 0; }";

// Room in the descriptor table for many connections: the soft limit raised to the hard one while it lives.
class DescriptorLimit {
public:
    DescriptorLimit() {
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit raised = before;
        raised.rlim_cur = before.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    // Connections this process can still open to a server of its own that holds `held` of them.
    static std::size_t freeFor(std::size_t wanted, std::size_t held) {
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        const std::size_t open = openNow();
        const std::size_t spare = 32;
        const std::size_t room = now.rlim_cur > open + held + spare ? now.rlim_cur - open - held - spare : 0;
        return std::min(wanted, room);
    }

    static std::size_t openNow() {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    }

private:
    rlimit before{};
};

class HelpServerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        std::ofstream(folder() / "index.html", std::ios::binary) << startPage;
        std::ofstream(folder() / "style.css", std::ios::binary) << styleSheet;
    }
    fs::path folder() const { return fs::path(scratch.path().toStdString()); }

    // A server for the folder with these settings, started on a port of the page's range.
    std::unique_ptr<HelpServer> start(const HelpServerSettings& settings) {
        const auto timing = HelpServer::settings().overrideWith(settings);
        auto server = HelpServer::make(folder());
        EXPECT_NE(server, nullptr);
        if (server) {
            port = 10000 + QRandomGenerator::global()->bounded(30000);
            EXPECT_TRUE(server->start(port));
        }
        return server;
    }

    void expectTheStartPage() const {
        const auto answer = httpGet(port, "/");
        ASSERT_TRUE(answer) << answer.error;
        EXPECT_EQ(answer.status, 200U);
        EXPECT_EQ(answer.body, startPage);
    }

    QTemporaryDir scratch;
    std::uint32_t port = 0;
};

// A long deadline: none of the clients reaches it while the test runs.
const HelpServerSettings patient{60s, HelpServerSettings{}.maxConnections};

} // namespace

TEST_F(HelpServerTest, SixteenClientsSendingAByteAtATimeNeitherKeepThePageWaitingNorHoldUpTheStop) {
    auto server = start(patient);
    ASSERT_TRUE(server);
    std::vector<LocalClient> slow;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(slow.emplace_back(port).connected());
    }
    {
        const Drip drip(slow, 200ms);
        expectTheStartPage();
        expectTheStartPage();

        server->stop();
        EXPECT_FALSE(server->isRunning());
    }
    for (const LocalClient& client : slow) {
        const auto received = client.untilClosed();
        EXPECT_TRUE(received.closed);
        EXPECT_EQ(received.bytes, "");
    }
    EXPECT_FALSE(LocalClient(port).connected());
}

TEST_F(HelpServerTest, AThousandIdleConnectionsDoNotKeepThePageOutAndTheOldestMakeRoom) {
    const DescriptorLimit limit;
    const std::size_t count = DescriptorLimit::freeFor(1000, patient.maxConnections);
    ASSERT_GT(count, 2 * patient.maxConnections) << "too few file descriptors for the test";
    auto server = start(patient);
    ASSERT_TRUE(server);
    std::vector<LocalClient> idle;
    idle.reserve(count);
    const std::size_t openBefore = DescriptorLimit::openNow();
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(idle.emplace_back(port).connected()) << i;
    }
    expectTheStartPage();
    // The client's ends, and no more of the server's than it holds at most.
    EXPECT_LE(DescriptorLimit::openNow() - openBefore, count + patient.maxConnections);
    // The first to come went first; the last are still held, waiting for their requests.
    EXPECT_TRUE(idle.front().untilClosed().closed);
    EXPECT_TRUE(idle.back().quiet());

    server->stop();
    for (const LocalClient& client : idle) {
        const auto received = client.untilClosed();
        ASSERT_TRUE(received.closed);
        EXPECT_EQ(received.bytes, "");
    }
}

TEST_F(HelpServerTest, AClientHasItsTimeoutForItsWholeRequestAndAConnectionKeptOpenAsLong) {
    auto server = start({1s, HelpServerSettings{}.maxConnections});
    ASSERT_TRUE(server);
    std::vector<LocalClient> dripping;
    ASSERT_TRUE(dripping.emplace_back(port).connected());
    const Drip drip(dripping, 50ms);

    const LocalClient silent(port);
    const LocalClient half(port);
    ASSERT_TRUE(half.send("GET / HTTP/1.1\r\nHo"));
    const LocalClient answered(port);
    ASSERT_TRUE(answered.send("GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // One that takes a moment between the parts of its request is still in time.
    const LocalClient prompt(port);
    ASSERT_TRUE(prompt.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(prompt.send("Connection: close\r\n\r\n"));

    for (const auto& [name, client] : std::initializer_list<std::pair<const char*, const LocalClient*>>{
             {"sends nothing", &silent},
             {"sends half a request", &half},
             {"sends a byte at a time", &dripping[0]}}) {
        const auto received = client->untilClosed();
        EXPECT_TRUE(received.closed) << name;
        EXPECT_EQ(received.bytes, "") << name;
    }
    const auto kept = answered.untilClosed();
    EXPECT_TRUE(kept.closed);
    EXPECT_EQ(kept.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << kept.bytes;
    EXPECT_EQ(kept.bytes.substr(kept.bytes.size() - styleSheet.size()), styleSheet);
    const auto inTime = prompt.untilClosed();
    EXPECT_TRUE(inTime.closed);
    EXPECT_EQ(inTime.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << inTime.bytes;
}

TEST_F(HelpServerTest, EachWholeRequestOnAConnectionIsAnsweredInTurn) {
    auto server = start(patient);
    ASSERT_TRUE(server);
    const std::string index = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string style = "GET /style.css HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string tooLarge = "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    struct Answer {
        std::string statusLine;
        std::string body;
    };
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        bool endSending;
        std::vector<Answer> answers;
    };
    const Case cases[] = {
        {"two at once", {index + style}, false, {{ok, startPage}, {ok, styleSheet}}},
        {"one in pieces, then one more",
         {index.substr(0, 7), index.substr(7) + style.substr(0, 20), style.substr(20)},
         false,
         {{ok, startPage}, {ok, styleSheet}}},
        {"one of HTTP/1.0", {"GET /style.css HTTP/1.0\r\n\r\n"}, false, {{ok, styleSheet}}},
        {"one, then nothing more to send", {index}, true, {{ok, startPage}}},
        {"a HEAD, then one more",
         {"HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + style},
         false,
         {{ok, ""}, {ok, styleSheet}}},
        {"a long head",
         {"GET / HTTP/1.1\r\nX-Long: " + std::string(30 * 1024, 'a') + "\r\nConnection: close\r\n\r\n"},
         false,
         {{ok, startPage}}},
        // Told, however much of the head has been sent when the answer goes.
        {"a head too long",
         {"GET / HTTP/1.1\r\nX-Long: " + std::string(40 * 1024, 'a')},
         false,
         {{tooLarge, "Request Header Fields Too Large"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LocalClient client(port);
        for (const std::string& part : c.parts) {
            client.send(part);
            std::this_thread::sleep_for(20ms);
        }
        if (c.endSending) {
            client.endSending();
        }
        const auto received = client.untilClosed();
        EXPECT_TRUE(received.closed);
        // Each answer whole where the one before it ended: its status, its head, then its body.
        std::size_t at = 0;
        for (const Answer& answer : c.answers) {
            ASSERT_EQ(received.bytes.compare(at, answer.statusLine.size(), answer.statusLine), 0)
                << received.bytes;
            const std::size_t headEnd = received.bytes.find("\r\n\r\n", at);
            ASSERT_NE(headEnd, std::string::npos) << received.bytes;
            at = headEnd + 4;
            EXPECT_EQ(received.bytes.compare(at, answer.body.size(), answer.body), 0) << received.bytes;
            at += answer.body.size();
        }
        EXPECT_EQ(at, received.bytes.size()) << received.bytes;
    }
}

// The tools the program runs (dfu-util) get none of the server's sockets: one would keep the port bound
// after the page has gone, and a connection open after the server closed it, for as long as the tool runs.
TEST_F(HelpServerTest, NeitherThePortNorAConnectionIsHandedDownToTheProgramsTools) {
    auto server = start(patient);
    ASSERT_TRUE(server);
    const LocalClient kept(port);
    ASSERT_TRUE(kept.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Answered and kept open: the server holds the connection now.
    EXPECT_NE(kept.untilClosed(500ms).bytes.find(startPage), std::string::npos);
    std::size_t sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string().rfind("socket:", 0) != 0) {
            continue;
        }
        ++sockets;
        const int descriptor = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << descriptor;
    }
    // The port, the server's end of the connection and the client's.
    EXPECT_GE(sockets, 3U);
}
