#pragma once

// The web view of the help page, from the private module "NvKitWebView" (a web engine view), so that
// neither NvKit nor the program links the web engine and only opening the help starts it:
//
//     WebViewModule* web = WebViewModule::instance();
//     QWidget* view = web->makeView(page);
//     web->load(view, QUrl("http://127.0.0.1:10123/"));
//
// The engine expects the application-wide OpenGL context that Qt makes when the application object is
// made, if asked beforehand (Qt::AA_ShareOpenGLContexts): it looks for it when it loads, and reads it when
// it starts (without it, the engine's start-up report dereferences a null context on the first view).
// Made at start, that context costs every start (about 50 ms and 57 MiB on a virtual display) for a page
// most runs never open, so instance() makes it just before it loads the module, the first time.
//
// Main thread only.

#include <QUrl>
#include <QWidget>
#include <QtPlugin>

namespace NvKit {

class WebViewModule {
public:
    static constexpr const char* moduleName = "NvKitWebView";

    // The module, loaded on first use, with the application-wide OpenGL context made before it loads.
    // Null when the module is missing or wrong: the program is then stopping (PrivateModules::instance).
    static WebViewModule* instance();

    virtual ~WebViewModule() = default;

    // A new web view, a child of `parent`, showing nothing yet.
    virtual QWidget* makeView(QWidget* parent) = 0;
    // Has `view` (one of makeView's) load `url` with the default cache policy and time-out; returns at once.
    virtual void load(QWidget* view, const QUrl& url) = 0;
};

} // namespace NvKit

Q_DECLARE_INTERFACE(NvKit::WebViewModule, "org.nolvane.NvKit.WebViewModule/1")
