#pragma once

// The help page's web server (HelpServer.h) from the private module "NvKitHelpServer", the only piece
// that holds the HTTP code; HelpServer::make() loads it with the first help page.

#include "NvKit/Source/Controller/Help/HelpServer.h"

#include <QtPlugin>
#include <filesystem>
#include <memory>

namespace NvKit {

class HelpServerModule {
public:
    static constexpr const char* moduleName = "NvKitHelpServer";

    virtual ~HelpServerModule() = default;

    // A server for the files below `root` with the time-outs of `timing`, not started.
    virtual std::unique_ptr<HelpServer> makeServer(const std::filesystem::path& root,
                                                   const HelpServerSettings& timing) = 0;
};

} // namespace NvKit

Q_DECLARE_INTERFACE(NvKit::HelpServerModule, "org.nolvane.NvKit.HelpServerModule/1")
