#pragma once

// The web view of the help page, from the private module "NvKitWebView" (a web engine view), so that
// neither NvKit nor the program links the web engine and only opening the help starts it:
//
//     auto* web = PrivateModules::instance<WebViewModule>(WebViewModule::moduleName);
//     QWidget* view = web->makeView(page);
//     web->load(view, QUrl("http://127.0.0.1:10123/"));
//
// The engine draws through OpenGL contexts shared with the windows', which Qt sets up only when asked
// before the application object is made: a program that may show a web view calls prepareApplication()
// first (BaseAppDelegate::applicationMain does). Without it the engine fails on its first view.
//
// Main thread only.

#include <QCoreApplication>
#include <QUrl>
#include <QWidget>
#include <QtPlugin>

namespace NvKit {

class WebViewModule {
public:
    static constexpr const char* moduleName = "NvKitWebView";

    // Before the application object is made.
    static void prepareApplication() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

    virtual ~WebViewModule() = default;

    // A new web view, a child of `parent`, showing nothing yet.
    virtual QWidget* makeView(QWidget* parent) = 0;
    // Has `view` (one of makeView's) load `url` with the default cache policy and time-out; returns at once.
    virtual void load(QWidget* view, const QUrl& url) = 0;
};

} // namespace NvKit

Q_DECLARE_INTERFACE(NvKit::WebViewModule, "org.nolvane.NvKit.WebViewModule/1")
