#pragma once

// The help page: the help document ships as "help.zip", is unpacked into the help folder of the working
// folder, served from there by a web server of the page's own, and shown in a web view that asks that
// server for it. Each help page has its own server and port.
//
// When the page is first shown (its view loads), in this order:
//   1. initWebserver: a server for the help folder is bound to 127.0.0.1 on `port`, or on one of the
//      10 ports after it (`port` keeps the last one tried; it starts at 10000 plus a random number modulo
//      30000), and answers on a thread of its own (HelpServer.h);
//   2. initHelpDocument: "help.zip" from helpBundle() gets the checks of every archive from outside and
//      is unpacked into the help folder, over the files there;
//   3. initWebview: the web view fills the page and loads http://127.0.0.1:<port>/.
// No port could be bound, or the archive cannot be unpacked: the alert "Warning" / "Sorry, failed to
// open!", once. With no help folder there is neither server nor archive to unpack, and no alert. Without a
// server the web view loads nothing; after a failed unpack it shows what the help folder holds. A failed
// page load shows nothing more. A missing "help.zip", or a missing server or web view module, is a fault
// of the installation: the program stops, and the page does nothing more. When the page goes, its server
// stops and every thread of the server is joined.
//
// The program's help page derives from it and names the folder its archive ships in:
//
//     class HelpViewController : public NvKit::HelpViewController {
//     protected:
//         std::filesystem::path helpBundle() const override { return theProgramsResourceFolder(); }
//     };

#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace Ui {
class HelpViewController;
}

namespace NvKit {

class HelpServer;
class WebViewModule;

class HelpViewController : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewController(QWidget* parent = nullptr);
    ~HelpViewController() override;

    // The server's port: drawn when the page is made; after the view has loaded, the last one tried.
    std::uint32_t port() const { return currentPort; }
    void setPort(std::uint32_t port) { currentPort = port; }

    // The address of the start page on the current port.
    QUrl startPageUrl() const;
    // The web view, once the view has loaded; null before, or when the web view module is missing.
    QWidget* mainWebview() const { return webview; }

protected:
    // The folder that holds "help.zip": by default NvKit's resource folder (PathUtils::mainBundle()).
    // The program's help page names its own.
    virtual std::filesystem::path helpBundle() const;
    // Where the web view comes from: by default the private module WebViewModule::moduleName.
    virtual WebViewModule* webViewModule() const;

    // Runs once, when the page is first shown: the three steps below, in this order.
    virtual void viewDidLoad();
    virtual void initWebserver();
    virtual void initHelpDocument();
    virtual void initWebview();

    void showEvent(QShowEvent* event) override;

private:
    void showFailure();

    std::unique_ptr<Ui::HelpViewController> ui;
    std::unique_ptr<HelpServer> webServer;
    QWidget* webview = nullptr;
    std::uint32_t currentPort;
    bool loaded = false;
    bool failureShown = false;
    bool installationBroken = false;
};

} // namespace NvKit
