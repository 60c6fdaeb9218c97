#include "NvKit/Source/Controller/Help/WebViewModule.h"

#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QtGui/private/qopenglcontext_p.h>

namespace NvKit {

namespace {

// What QGuiApplication does at its start when asked for shared contexts, done later: a context every
// later one shares with, with the default format, and gone before the platform is (the post routines
// run first when the application ends; the engine's own, added after this one, runs before it).
void makeSharedOpenGlContext() {
    if (QOpenGLContext::globalShareContext() != nullptr) {
        return;
    }
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // A display without OpenGL leaves it invalid; the engine then draws without it, as it would with the
    // one Qt makes at start.
    context->create();
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {
        delete QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
    });
}

} // namespace

WebViewModule* WebViewModule::instance() {
    makeSharedOpenGlContext();
    return PrivateModules::instance<WebViewModule>(QString::fromLatin1(moduleName));
}

} // namespace NvKit
