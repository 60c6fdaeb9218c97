#pragma once

// The help page's web server: the files of the help folder, answered to the requests that its waiting
// room has taken in whole (HelpServer.h says what it answers, WaitingRoom.h how it holds connections).

#include "NvKit/Source/Controller/Help/HelpServer.h"

#include <filesystem>
#include <memory>

namespace NvKitHelpServer {

class HttpHelpServer : public NvKit::HelpServer {
public:
    HttpHelpServer(const std::filesystem::path& root, const NvKit::HelpServerSettings& settings);
    ~HttpHelpServer() override;

    bool start(std::uint32_t& port) override;
    void stop() override;
    bool isRunning() const override;

private:
    struct Server;
    std::unique_ptr<Server> server;
};

} // namespace NvKitHelpServer
