/*
 * Builds help servers through the private module: make looks the module up by name and hands it
 * the root and the current settings; it returns null when the module cannot be had.
 */
#include "NvKit/Source/Controller/Help/HelpServer.h"

#include "NvKit/Source/Controller/Help/HelpServerModule.h"
#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"

namespace NvKit {

Plinthkit::Setting<HelpServerSettings>& HelpServer::settings() {
    // Created on first use and never deleted, so the reference stays valid until the program
    // exits.
    static auto* setting = new Plinthkit::Setting<HelpServerSettings>();
    return *setting;
}

std::unique_ptr<HelpServer> HelpServer::make(const std::filesystem::path& root) {
    auto* module =
        PrivateModules::instance<HelpServerModule>(QString::fromLatin1(HelpServerModule::moduleName));
    if (module == nullptr) {
        return nullptr;
    }
    return module->makeServer(root, settings().get());
}

} // namespace NvKit
