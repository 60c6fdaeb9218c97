/*
 * Runs the help page's one-time setup on its first non-spontaneous show: a local server for the
 * help folder, then the unpacked archive, then the web view pointed at the server. The steps share
 * installationBroken, which stops the later ones once a module or the archive is missing.
 * failureShown keeps the alert to a single showing. A null webServer is what tells initWebview not
 * to load a page.
 */
#include "NvKit/Source/Controller/Help/HelpViewController.h"

#include "NvKit/Source/AppDelegate/InstallationFault.h"
#include "NvKit/Source/Controller/Help/HelpServer.h"
#include "NvKit/Source/Controller/Help/WebViewModule.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "ui_HelpViewController.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QShowEvent>

namespace NvKit {

namespace {

// Turns a path into text for messages by decoding its narrow string with Qt's file-name encoding.
QString text(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace

HelpViewController::HelpViewController(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::HelpViewController>())
    , currentPort(10000 + QRandomGenerator::global()->generate() % 30000) {
    ui->setupUi(this);
}

HelpViewController::~HelpViewController() {
    // Before the web view goes: nothing may still be answering it.
    webServer.reset();
}

QUrl HelpViewController::startPageUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(static_cast<int>(currentPort));
    url.setPath(QStringLiteral("/"));
    return url;
}

std::filesystem::path HelpViewController::helpBundle() const {
    return PathUtils::mainBundle();
}

WebViewModule* HelpViewController::webViewModule() const {
    return WebViewModule::instance();
}

void HelpViewController::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as restoring a minimised window; only
    // the first show the application itself triggers loads the view.
    if (!loaded && !event->spontaneous()) {
        loaded = true;
        viewDidLoad();
    }
    QWidget::showEvent(event);
}

void HelpViewController::viewDidLoad() {
    initWebserver();
    initHelpDocument();
    initWebview();
}

void HelpViewController::initWebserver() {
    const auto folder = PathUtils::helpDocumentRootPath();
    if (!folder) {
        return;
    }
    webServer = HelpServer::make(*folder);
    if (!webServer) {
        installationBroken = true; // the program is stopping
        return;
    }
    // start rewrites currentPort, so the warning names the last port tried, and startPageUrl uses
    // the bound port.
    if (!webServer->start(currentPort)) {
        qWarning().noquote() << "The help server found no free port up to" << currentPort;
        // Dropping the server leaves initWebview with nothing to load.
        webServer.reset();
        showFailure();
    }
}

void HelpViewController::initHelpDocument() {
    if (installationBroken) {
        return;
    }
    const std::filesystem::path bundle = helpBundle();
    const auto archive = PathUtils::getBundleResource(BundleResourceName::helpDocument, bundle);
    if (!archive) {
        installationBroken = true;
        stopForInstallationFault(
            QStringLiteral("The resource \"help.zip\" is missing from %1.").arg(text(bundle)));
        return;
    }
    const auto folder = PathUtils::helpDocumentRootPath();
    if (!folder) {
        // The page then has no server either: its web view loads nothing, and there is nothing to show.
        qWarning().noquote() << "There is no help folder in the working folder.";
        return;
    }
    try {
        // Unpacks over the files already in the folder; after a failure, the web view is still
        // created and shows whatever the folder holds.
        ZipArchive::unpack(*archive, *folder);
    } catch (const std::exception& error) {
        qWarning().noquote() << "The help archive cannot be unpacked:" << error.what();
        showFailure();
    }
}

void HelpViewController::initWebview() {
    if (installationBroken) {
        return;
    }
    WebViewModule* module = webViewModule();
    if (module == nullptr) {
        return; // the program is stopping
    }
    // The view is parented to the page and added to the layout even when there is no server to
    // load from.
    webview = module->makeView(this);
    ui->webviewLayout->addWidget(webview);
    if (webServer) {
        module->load(webview, startPageUrl());
    }
}

void HelpViewController::showFailure() {
    if (failureShown) {
        return;
    }
    failureShown = true;
    Plinthkit::showAlert(this, QStringLiteral("Warning"), QStringLiteral("Sorry, failed to open!"),
                         Plinthkit::AlertStyle::warning);
}

} // namespace NvKit
