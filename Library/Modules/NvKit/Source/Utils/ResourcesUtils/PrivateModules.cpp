#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"

#include "NvKit/Source/AppDelegate/InstallationFault.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QPluginLoader>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>

namespace NvKit {

namespace {

QString fileOf(const QString& name) {
    const auto path = PrivateModules::folder() / ("lib" + name.toStdString() + ".so");
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

bool onMainThread() {
    const auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// The stop runs on the main thread: from another thread it is queued there, and the caller goes on
// without the module meanwhile.
void stopFor(const QString& fault) {
    if (onMainThread()) {
        stopForInstallationFault(fault);
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [fault] { stopForInstallationFault(fault); }, Qt::QueuedConnection);
}

} // namespace

std::filesystem::path PrivateModules::folder() {
    const auto libraries = PathUtils::libraryFolder();
    return libraries ? *libraries / "nolvane" : std::filesystem::path("nolvane");
}

QObject* PrivateModules::load(const QString& name) {
    // Never destroyed, like the modules themselves: their objects are used until the very end.
    static auto* loaded = new std::map<QString, std::unique_ptr<QPluginLoader>>;
    static std::mutex loading;
    const std::lock_guard lock(loading);
    if (const auto found = loaded->find(name); found != loaded->end()) {
        return found->second->instance();
    }
    const QString file = fileOf(name);
    if (!QFile::exists(file)) {
        stopFor(QStringLiteral("The module \"%1\" is missing: %2 does not exist.").arg(name, file));
        return nullptr;
    }
    auto loader = std::make_unique<QPluginLoader>(file);
    QObject* root = loader->instance();
    if (root == nullptr) {
        stopFor(QStringLiteral("The module \"%1\" cannot be loaded from %2: %3.")
                    .arg(name, file, loader->errorString()));
        return nullptr;
    }
    // Made on the thread that asked first; it belongs with the program's other objects on the main thread.
    if (auto* app = QCoreApplication::instance(); app != nullptr && root->thread() != app->thread()) {
        root->moveToThread(app->thread());
    }
    (*loaded)[name] = std::move(loader);
    return root;
}

void PrivateModules::wrongInterface(const QString& name, const char* interfaceId) {
    stopFor(QStringLiteral("The module \"%1\" (%2) does not provide %3.")
                .arg(name, fileOf(name), QString::fromLatin1(interfaceId)));
}

} // namespace NvKit
