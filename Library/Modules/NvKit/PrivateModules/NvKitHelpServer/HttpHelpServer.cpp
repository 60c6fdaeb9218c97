#include "HttpHelpServer.h"

#include "WaitingRoom.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <system_error>

namespace NvKitHelpServer {

namespace {

namespace fs = std::filesystem;

constexpr const char* loopback = "127.0.0.1";

// The types of what a help document is made of; anything else goes out as plain bytes.
constexpr std::array<std::pair<std::string_view, const char*>, 12> contentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
}};

const char* contentType(const fs::path& file) {
    const std::string extension = file.extension().string();
    for (const auto& [suffix, type] : contentTypes) {
        if (std::equal(suffix.begin(), suffix.end(), extension.begin(), extension.end(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
            return type;
        }
    }
    return "application/octet-stream";
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end();
}

// The file below `root` (a canonical path) that the request path (already percent-decoded) names; none
// when it names nothing there or leads out of it.
std::optional<fs::path> fileFor(const fs::path& root, std::string_view path) {
    if (root.empty() || path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path relative;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view element = path.substr(start, end - start);
        if (element == "..") {
            return std::nullopt;
        }
        if (!element.empty() && element != ".") {
            relative /= fs::path(element);
        }
        start = end + 1;
    }
    std::error_code error;
    fs::path target = root / relative;
    if (fs::is_directory(target, error)) {
        target /= "index.html";
    }
    // Links are followed, but only to what lies inside the folder.
    const fs::path resolved = fs::canonical(target, error);
    if (error || !isInside(resolved, root) || !fs::is_regular_file(resolved, error)) {
        return std::nullopt;
    }
    return resolved;
}

std::optional<std::string> contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string content(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad()) {
        return std::nullopt;
    }
    return content;
}

void serve(const fs::path& root, const httplib::Request& request, httplib::Response& response) {
    const auto file = fileFor(root, request.path);
    auto content = file ? contentOf(*file) : std::nullopt;
    if (!content) {
        response.status = 404;
        response.set_content("Not Found", "text/plain; charset=utf-8");
        return;
    }
    // The status stays unset: the server then answers 200, or 206 with the ranges asked for.
    response.set_content(std::move(*content), contentType(*file));
    response.set_header("Cache-Control", "max-age=" + std::to_string(NvKit::HelpServer::cacheAge.count()));
    response.set_header("Accept-Ranges", "bytes");
}

// One request that has arrived whole, read from memory, with its answer written to memory: the HTTP
// library parses and answers it without ever waiting on the client.
class BufferedStream : public httplib::Stream {
public:
    BufferedStream(int socket, const std::string& input, std::string& output)
        : fd(socket)
        , input(input)
        , output(output) {}

    std::size_t consumed() const { return position; }

    bool is_readable() const override { return position < input.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t count = input.copy(ptr, size, position);
        position += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* ptr, size_t size) override {
        output.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    // Nothing served here depends on who asks.
    void get_remote_ip_and_port(std::string&, int&) const override {}
    void get_local_ip_and_port(std::string&, int&) const override {}
    socket_t socket() const override { return fd; }

private:
    int fd;
    const std::string& input;
    std::string& output;
    std::size_t position = 0;
};

// The HTTP library's server for its request handling (parsing, ranges, answers) and its port; the
// waiting room holds the connections.
class BufferedServer : public httplib::Server {
public:
    bool answer(int socket, std::string& input, std::string& output) {
        BufferedStream stream(socket, input, output);
        bool closeAfterAnswer = false;
        bool answered = false;
        try {
            answered = process_request(stream, false, closeAfterAnswer, nullptr);
        } catch (const std::exception&) {
            // Short of memory for this answer: the client gets what was written, then the connection goes.
        }
        input.erase(0, stream.consumed());
        return answered && !closeAfterAnswer;
    }

    // The bound port, now the caller's.
    int takePort() { return svr_sock_.exchange(INVALID_SOCKET); }
};

} // namespace

struct HttpHelpServer::Server {
    fs::path root;
    NvKit::HelpServerSettings settings;
    BufferedServer http;
    std::unique_ptr<WaitingRoom> room;
};

HttpHelpServer::HttpHelpServer(const fs::path& root, const NvKit::HelpServerSettings& settings)
    : server(std::make_unique<Server>()) {
    std::error_code error;
    server->root = fs::canonical(root, error); // empty when the folder is gone: then nothing is served
    server->settings = settings;
    // The library's own default also sets SO_REUSEPORT, which would let a second server, of this program
    // or of any other, bind the same port and take its requests.
    server->http.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // What its answers tell a client that keeps its connection open.
    server->http.set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(settings.requestTimeout).count());
    server->http.Get(".*",
                     [root = server->root](const httplib::Request& request, httplib::Response& response) {
                         serve(root, request, response);
                     });
}

HttpHelpServer::~HttpHelpServer() {
    stop();
}

bool HttpHelpServer::start(std::uint32_t& port) {
    if (server->room) {
        return true;
    }
    for (int attempt = 0;; ++attempt) {
        if (port <= 65535 && server->http.bind_to_port(loopback, static_cast<int>(port))) {
            break;
        }
        if (attempt == retries) {
            return false;
        }
        ++port;
    }
    BufferedServer& http = server->http;
    try {
        server->room = std::make_unique<WaitingRoom>(
            http.takePort(),
            WaitingRoom::Limits{server->settings.requestTimeout, server->settings.maxConnections},
            [&http](int socket, std::string& input, std::string& output) {
                return http.answer(socket, input, output);
            });
    } catch (const std::system_error&) {
        return false; // no thread to be had: as good as no port
    }
    return true;
}

void HttpHelpServer::stop() {
    server->room.reset();
}

bool HttpHelpServer::isRunning() const {
    return server->room != nullptr;
}

} // namespace NvKitHelpServer
