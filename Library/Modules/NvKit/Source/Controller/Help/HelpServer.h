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
//   the last one it tried; once one is bound, the server answers on a thread of its own.
// - No client can keep it from answering the others: a request is answered only once it has come whole,
//   within `requestTimeout` of the connection (or of the previous answer on it), and at most
//   `maxConnections` are held, a new one closing the one that has waited longest. Idle or slow local
//   connections, however many, never keep the page's own requests waiting. What is no request (a head
//   longer than 32 KiB among them) gets an error answer, and its connection is closed after it.
// - stop() and the destructor close the port and every connection at once and join the server's thread,
//   whatever its clients do.
//
// The server, on Boost.Beast, lives in the private module "NvKitHelpServer" (HelpServerModule.h), which
// make() loads with the first help page: a program that never shows its help neither loads nor relocates
// its code.

#include "Plinthkit/Source/DataStruct/Setting.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace NvKit {

struct HelpServerSettings {
    // The page's web view sends each request in one piece and takes its answer at once: a client has
    // this long for the whole of its request, and as long for taking each answer; a connection kept open
    // after its answer is closed when the next one has not come within it.
    std::chrono::milliseconds requestTimeout{5000};
    // A web view opens a few connections to a server; many more are someone else's.
    std::size_t maxConnections = 64;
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
