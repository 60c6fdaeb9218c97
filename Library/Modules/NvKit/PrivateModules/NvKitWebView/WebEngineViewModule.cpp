#include "WebEngineViewModule.h"

#include <QWebEngineView>
#include <unistd.h>

namespace NvKitWebView {

WebEngineViewModule::WebEngineViewModule() {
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
