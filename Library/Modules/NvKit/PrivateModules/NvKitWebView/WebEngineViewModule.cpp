#include "WebEngineViewModule.h"

#include <QQuickWindow>
#include <QWebEngineView>
#include <unistd.h>

namespace NvKitWebView {

WebEngineViewModule::WebEngineViewModule() {
    // The view draws the engine's frames through Qt Quick. The help is a few static pages: drawn in
    // software, the first page shows in about half the time and with some 45 MiB less than through
    // OpenGL, and the engine then composites in software too. It holds for every Qt Quick view of the
    // process (this one is the only one) and must be chosen before the first; a scene graph the user chose
    // stays theirs.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    // The engine's sandbox refuses to run as root and takes the process down with it; there is no GPU to
    // use either. The flags are read when the engine starts, so they must be in place before the first
    // view. A user who set flags of their own keeps them.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }
}

QWidget* WebEngineViewModule::makeView(QWidget* parent) {
    return new QWebEngineView(parent);
}

void WebEngineViewModule::load(QWidget* view, const QUrl& url) {
    if (auto* web = qobject_cast<QWebEngineView*>(view)) {
        web->load(url);
    }
}

} // namespace NvKitWebView
