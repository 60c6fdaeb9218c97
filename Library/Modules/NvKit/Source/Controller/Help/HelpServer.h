#pragma once

// The help page's own web server: the files of the help folder over HTTP, for the page's web view.
//
// - It listens on 127.0.0.1 only: neither the network nor any other loopback address reaches it, and no
//   other server can share its port.
// - GET (and HEAD) of a path under "/" answers with the file at that path below the help folder; a folder
//   is answered with its "index.html". Every answer may be cached for an hour (Cache-Control:
//   max-age=3600) and may be asked for in byte ranges.
// - Nothing outside the help folder is ever answered: a path with a ".." element (also percent-encoded), a
//   link that leads out of the folder, and a folder without "index.html" (there are no listings) get 404.
// - start() tries the given port, then up to `retries` ports after it, one by one, and leaves the port at
//   the last one it tried; once one is bound, the server answers on threads of its own.
// - stop() and the destructor close the port and join every thread of the server. A connection a client
//   keeps open delays that by at most the keep-alive and read time-outs of HelpServerSettings.
//
// The server is an HTTP library's, which brings TLS and compression libraries with it; it lives in the
// private module "NvKitHelpServer" (HelpServerModule.h), which make() loads with the first help page, so
// that starting the program loads none of them.

#include "Plinthkit/Source/DataStruct/Setting.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace NvKit {

struct HelpServerSettings {
    // Short, so that closing the page never waits long for a client that keeps its connection open; the
    // only client is on this machine and asks for the next page at once.
    std::chrono::seconds keepAliveTimeout{1};
    std::chrono::seconds readTimeout{1};
};

class HelpServer {
public:
    static constexpr int retries = 10;
    static constexpr std::chrono::seconds cacheAge{3600};

    // Taken when a server is made.
    static Plinthkit::Setting<HelpServerSettings>& settings();

    // A server for the files below `root`, not started. Null when the module is missing or wrong: the
    // program is then stopping (PrivateModules::instance).
    static std::unique_ptr<HelpServer> make(const std::filesystem::path& root);

    virtual ~HelpServer() = default;
    HelpServer(const HelpServer&) = delete;
    HelpServer& operator=(const HelpServer&) = delete;

    // Binds 127.0.0.1 on `port`, else on the next ports (at most `retries` more); `port` keeps the last
    // one tried. True when one was bound and the server answers on it. Main thread only, once.
    virtual bool start(std::uint32_t& port) = 0;
    // Closes the port and joins the server's threads; nothing when it never started. Main thread only.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

protected:
    HelpServer() = default;
};

} // namespace NvKit
