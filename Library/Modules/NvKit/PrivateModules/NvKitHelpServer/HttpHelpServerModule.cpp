/*
 * Each call makes a new HttpHelpServer, not yet started, for `root` with the given settings.
 */
#include "HttpHelpServerModule.h"

#include "HttpHelpServer.h"

namespace NvKitHelpServer {

std::unique_ptr<NvKit::HelpServer> HttpHelpServerModule::makeServer(const std::filesystem::path& root,
                                                                    const NvKit::HelpServerSettings& timing) {
    return std::make_unique<HttpHelpServer>(root, timing);
}

} // namespace NvKitHelpServer
