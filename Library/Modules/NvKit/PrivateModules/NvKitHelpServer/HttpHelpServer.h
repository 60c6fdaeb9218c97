#pragma once

// The help page's web server over the HTTP library (HelpServer.h says what it answers).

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
