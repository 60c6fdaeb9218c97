/*
 * Answers each HTTP request that the waiting room hands over with a file from the help folder, and
 * binds that room to a loopback port. The target of a GET or HEAD is percent-decoded and loses its
 * query. It is then split into path elements and resolved under the canonical root. The file is
 * read whole into memory and sent whole, or as the single byte range that the Range field asks
 * for. HttpHelpServer keeps the root, the settings and the running room behind its Server pointer.
 * start() builds, binds and opens the room once, and stop() or the destructor drops it.
 */
#include "HttpHelpServer.h"

#include "WaitingRoom.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

namespace NvKitHelpServer {

namespace {

namespace fs = std::filesystem;

// Every bind attempt uses this address, so only the local machine can reach the server.
const boost::asio::ip::address_v4 loopback = boost::asio::ip::address_v4::loopback();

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

// Whether `text` is `lower` (in lower case) in any case.
bool equalsIgnoringCase(std::string_view lower, std::string_view text) {
    // The four-iterator form also compares lengths, so a longer or shorter text never matches.
    // Only `text` is lowered, so `lower` must already be in lower case.
    return std::equal(lower.begin(), lower.end(), text.begin(), text.end(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

const char* contentType(const fs::path& file) {
    // An extension such as ".PNG" matches ".png". A file with no extension gives an empty string,
    // which matches no entry and goes out as plain bytes.
    const std::string extension = file.extension().string();
    for (const auto& [suffix, type] : contentTypes) {
        if (equalsIgnoringCase(suffix, extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

bool isInside(const fs::path& path, const fs::path& folder) {
    // The paths are compared element by element, so "/help/docs" is not inside "/help/do". A path
    // equal to the folder counts as inside.
    const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end();
}

// The file below `root` (a canonical path) that the request path (already percent-decoded) names; none
// when it names nothing there or leads out of it.
std::optional<fs::path> fileFor(const fs::path& root, std::string_view path) {
    // The path must be absolute and hold no NUL, which a decoded "%00" could put there.
    if (root.empty() || path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path relative;
    std::size_t start = 1;
    // Walks the elements between slashes. For "/a/b" it takes "a" (end 2), then "b" (end 4). Then
    // start becomes 5 and the loop ends.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view element = path.substr(start, end - start);
        // A ".." element is refused outright rather than resolved, so no element of the name
        // climbs above the root.
        if (element == "..") {
            return std::nullopt;
        }
        // Empty elements (from "//" or a trailing slash) and "." add nothing.
        if (!element.empty() && element != ".") {
            relative /= fs::path(element);
        }
        start = end + 1;
    }
    std::error_code error;
    fs::path target = root / relative;
    // A folder is answered with its index.html. When there is none, canonical() below fails and
    // the request gets 404.
    if (fs::is_directory(target, error)) {
        target /= "index.html";
    }
    // Links are followed, but only to what lies inside the folder.
    const fs::path resolved = fs::canonical(target, error);
    // The check runs on the resolved path, so a link that leads out of the folder is refused as
    // well. Only regular files are served.
    if (error || !isInside(resolved, root) || !fs::is_regular_file(resolved, error)) {
        return std::nullopt;
    }
    return resolved;
}

std::optional<std::string> contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The whole file is read before its state is checked. A file that failed to open gives an
    // empty string, which is_open() then catches; bad() catches a read error.
    std::string content(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad()) {
        return std::nullopt;
    }
    return content;
}

// Rewraps Beast's string view as a standard one over the same characters.
std::string_view viewOf(boost::beast::string_view text) {
    return {text.data(), text.size()};
}

// The path of a request's target, percent-decoded and without its query; none when an escape is broken.
std::optional<std::string> decodedPath(std::string_view target) {
    // The query is cut before decoding, so an escaped "%3F" stays in the path as a literal
    // question mark.
    target = target.substr(0, target.find('?'));
    std::string path;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] != '%') {
            path += target[i];
            continue;
        }
        // An escape needs two more characters, so a "%4" at the end is broken.
        if (target.size() - i < 3) {
            return std::nullopt;
        }
        unsigned char byte = 0;
        const char* digits = target.data() + i + 1;
        // Both characters must be hex digits: "%2F" gives '/', which fileFor() then splits on like
        // any slash. "%G1" and "%1G" are refused.
        if (std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2) {
            return std::nullopt;
        }
        path += static_cast<char>(byte);
        // Skips the two digits; the loop's own increment then moves past the last one.
        i += 2;
    }
    return path;
}

std::optional<std::uint64_t> numberIn(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only a whole, non-empty run of decimal digits counts: "12a", "" and a value too large for 64
    // bits give none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

// The bytes of a file that a request asks for.
struct Part {
    // False when the range lies past the end; the answer is then 416, and `first` and `count` are
    // not used.
    bool satisfiable = true;
    std::size_t first = 0;
    std::size_t count = 0;
};

// The one range of bytes that the field `range` asks for in a file of `size` bytes ("bytes=21-30",
// "bytes=21-", "bytes=-10"); unsatisfiable when it lies past the end. None when the field asks for no
// single range of bytes: the whole file is answered then, as for no field.
std::optional<Part> partAskedFor(std::string_view range, std::size_t size) {
    constexpr std::string_view unit = "bytes=";
    // Only a single range in bytes is honoured. "bytes=0-1,5-6" or another unit gives none, so the
    // whole file is sent.
    if (!equalsIgnoringCase(unit, range.substr(0, unit.size())) ||
        range.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    range.remove_prefix(unit.size());
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view firstText = range.substr(0, dash);
    const std::string_view lastText = range.substr(dash + 1);
    if (firstText.empty()) {
        const auto suffix = numberIn(lastText);
        if (!suffix) {
            return std::nullopt;
        }
        // A zero suffix, or any suffix on an empty file, asks for nothing that exists.
        if (*suffix == 0 || size == 0) {
            return Part{false};
        }
        // In a 25-byte file "bytes=-10" gives first 15 and count 10, while "bytes=-100" gives the
        // whole 25 bytes.
        const std::size_t count = std::min<std::uint64_t>(*suffix, size);
        return Part{true, size - count, count};
    }
    const auto first = numberIn(firstText);
    const auto last = lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : numberIn(lastText);
    // A range whose end comes before its start is ignored, not refused, so the whole file is sent.
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    // In a 25-byte file, "bytes=25-30" is unsatisfiable.
    if (*first >= size) {
        return Part{false};
    }
    // The end is exclusive: "bytes=21-30" in a 25-byte file gives min(30, 24) + 1 = 25, so first
    // is 21 and count is 4.
    const std::size_t end = std::min<std::uint64_t>(*last, size - 1) + 1;
    return Part{true, static_cast<std::size_t>(*first), end - static_cast<std::size_t>(*first)};
}

WaitingRoom::Response serve(const fs::path& root, const WaitingRoom::Request& request) {
    // Any other method gets 405, with the methods that are allowed.
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        WaitingRoom::Response refused = WaitingRoom::plainAnswer(http::status::method_not_allowed);
        refused.set(http::field::allow, "GET, HEAD");
        return refused;
    }
    const auto path = decodedPath(viewOf(request.target()));
    // A broken escape, a path that leads out of the folder, a missing file and an unreadable one
    // all end as the same 404.
    const auto file = path ? fileFor(root, *path) : std::nullopt;
    auto content = file ? contentOf(*file) : std::nullopt;
    if (!content) {
        return WaitingRoom::plainAnswer(http::status::not_found);
    }
    const std::string size = std::to_string(content->size());
    // With no Range field the value is empty, which fails the unit check, so the whole file is
    // sent.
    const auto part = partAskedFor(viewOf(request[http::field::range]), content->size());
    if (part && !part->satisfiable) {
        WaitingRoom::Response refused = WaitingRoom::plainAnswer(http::status::range_not_satisfiable);
        refused.set(http::field::content_range, "bytes */" + size);
        return refused;
    }
    WaitingRoom::Response response{part ? http::status::partial_content : http::status::ok, 11};
    response.set(http::field::content_type, contentType(*file));
    // The configured age is written as max-age, which counts seconds.
    response.set(http::field::cache_control,
                 "max-age=" + std::to_string(NvKit::HelpServer::cacheAge.count()));
    response.set(http::field::accept_ranges, "bytes");
    if (part) {
        // Content-Range names the last byte inclusively: first 21 and count 4 in a 25-byte file
        // give "bytes 21-24/25".
        response.set(http::field::content_range, "bytes " + std::to_string(part->first) + "-" +
                                                     std::to_string(part->first + part->count - 1) + "/" +
                                                     size);
        response.body() = content->substr(part->first, part->count);
    } else {
        // The whole content moves into the body; only a partial answer copies bytes.
        response.body() = std::move(*content);
    }
    return response;
}

} // namespace

// `room` is set only while the server runs, and isRunning() reports exactly that.
struct HttpHelpServer::Server {
    fs::path root;
    NvKit::HelpServerSettings settings;
    std::unique_ptr<WaitingRoom> room;
};

HttpHelpServer::HttpHelpServer(const fs::path& root, const NvKit::HelpServerSettings& settings)
    : server(std::make_unique<Server>()) {
    std::error_code error;
    server->root = fs::canonical(root, error); // empty when the folder is gone: then nothing is served
    server->settings = settings;
}

HttpHelpServer::~HttpHelpServer() {
    stop();
}

bool HttpHelpServer::start(std::uint32_t& port) {
    // A running server returns true and leaves `port` as it is.
    if (server->room) {
        return true;
    }
    auto room = std::make_unique<WaitingRoom>(
        WaitingRoom::Limits{server->settings.requestTimeout, server->settings.maxConnections},
        [root = server->root](const WaitingRoom::Request& request) { return serve(root, request); });
    // Tries `port`, then each following port, up to `retries` more times; a number past 65535 is
    // skipped. With 8000 taken and 8001 free, `port` ends at 8001, so the caller learns the bound
    // port. After a failure `port` is left advanced.
    for (int attempt = 0;; ++attempt) {
        if (port <= 65535 && room->bind({loopback, static_cast<std::uint16_t>(port)})) {
            break;
        }
        if (attempt == retries) {
            return false;
        }
        ++port;
    }
    try {
        room->open();
    } catch (const std::system_error&) {
        return false; // no thread to be had: as good as no port
    }
    // The room is kept only once it listens and its thread runs; after any failure above, the
    // local room is destroyed.
    server->room = std::move(room);
    return true;
}

void HttpHelpServer::stop() {
    // Does nothing when the server is not running. Otherwise the room's destructor ends its thread
    // and closes its port and connections.
    server->room.reset();
}

bool HttpHelpServer::isRunning() const {
    return server->room != nullptr;
}

} // namespace NvKitHelpServer
