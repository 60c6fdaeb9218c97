#include "HttpHelpServer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <optional>
#include <pthread.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>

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

} // namespace

struct HttpHelpServer::Server {
    fs::path root;
    httplib::Server http;
    std::thread thread;
    std::atomic<bool> listenEnded{false};
};

HttpHelpServer::HttpHelpServer(const fs::path& root, const NvKit::HelpServerSettings& timing)
    : server(std::make_unique<Server>()) {
    std::error_code error;
    server->root = fs::canonical(root, error); // empty when the folder is gone: then nothing is served
    // The library's own default also sets SO_REUSEPORT, which would let a second server, of this program
    // or of any other, bind the same port and take its requests.
    server->http.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->http.set_keep_alive_timeout(timing.keepAliveTimeout.count());
    server->http.set_read_timeout(timing.readTimeout.count(), 0);
    server->http.Get(".*",
                     [root = server->root](const httplib::Request& request, httplib::Response& response) {
                         serve(root, request, response);
                     });
}

HttpHelpServer::~HttpHelpServer() {
    stop();
}

bool HttpHelpServer::start(std::uint32_t& port) {
    if (server->thread.joinable()) {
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
    server->thread = std::thread([server = server.get()] {
        pthread_setname_np(pthread_self(), "HelpServer");
        server->http.listen_after_bind();
        server->listenEnded = true;
    });
    return true;
}

void HttpHelpServer::stop() {
    if (!server->thread.joinable()) {
        return;
    }
    // The server takes a stop only once it listens; its thread gets there at once.
    while (!server->http.is_running() && !server->listenEnded) {
        std::this_thread::yield();
    }
    server->http.stop();
    server->thread.join();
}

bool HttpHelpServer::isRunning() const {
    return server->thread.joinable();
}

} // namespace NvKitHelpServer
