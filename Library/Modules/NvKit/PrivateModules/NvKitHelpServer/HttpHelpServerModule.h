#pragma once

// The private module "NvKitHelpServer": the help page's web server on Boost.Beast, whose code only this
// module holds; NvKit loads it with the first help page (HelpServerModule.h).

#include "NvKit/Source/Controller/Help/HelpServerModule.h"

#include <QObject>

namespace NvKitHelpServer {

class HttpHelpServerModule : public QObject, public NvKit::HelpServerModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nolvane.NvKit.HelpServerModule/1")
    Q_INTERFACES(NvKit::HelpServerModule)
public:
    std::unique_ptr<NvKit::HelpServer> makeServer(const std::filesystem::path& root,
                                                  const NvKit::HelpServerSettings& timing) override;
};

} // namespace NvKitHelpServer
