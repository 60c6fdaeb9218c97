#pragma once

// The private module "NvKitWebView": the help page's web view is a web engine view. Only this module
// links the web engine; NvKit loads it when a help page first shows (WebViewModule.h).

#include "NvKit/Source/Controller/Help/WebViewModule.h"

#include <QObject>

namespace NvKitWebView {

class WebEngineViewModule : public QObject, public NvKit::WebViewModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.nolvane.NvKit.WebViewModule/1")
    Q_INTERFACES(NvKit::WebViewModule)
public:
    // Sets up the engine's environment and how its views draw; the engine itself starts with the first view.
    WebEngineViewModule();

    QWidget* makeView(QWidget* parent) override;
    void load(QWidget* view, const QUrl& url) override;
};

} // namespace NvKitWebView
