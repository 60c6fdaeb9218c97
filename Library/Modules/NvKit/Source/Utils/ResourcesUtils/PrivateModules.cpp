#include "NvKit/Source/Utils/ResourcesUtils/PrivateModules.h"

#include "NvKit/Source/AppDelegate/InstallationFault.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QFile>
#include <QPluginLoader>
#include <map>
#include <memory>

namespace NvKit {

namespace {

QString fileOf(const QString& name) {
    const auto path = PrivateModules::folder() / ("lib" + name.toStdString() + ".so");
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace

std::filesystem::path PrivateModules::folder() {
    const auto libraries = PathUtils::libraryFolder();
    return libraries ? *libraries / "nolvane" : std::filesystem::path("nolvane");
}

QObject* PrivateModules::load(const QString& name) {
    // Never destroyed, like the modules themselves: their objects are used until the very end.
    static auto* loaded = new std::map<QString, std::unique_ptr<QPluginLoader>>;
    if (const auto found = loaded->find(name); found != loaded->end()) {
        return found->second->instance();
    }
    const QString file = fileOf(name);
    if (!QFile::exists(file)) {
        stopForInstallationFault(
            QStringLiteral("The module \"%1\" is missing: %2 does not exist.").arg(name, file));
        return nullptr;
    }
    auto loader = std::make_unique<QPluginLoader>(file);
    QObject* root = loader->instance();
    if (root == nullptr) {
        stopForInstallationFault(QStringLiteral("The module \"%1\" cannot be loaded from %2: %3.")
                                     .arg(name, file, loader->errorString()));
        return nullptr;
    }
    (*loaded)[name] = std::move(loader);
    return root;
}

void PrivateModules::wrongInterface(const QString& name, const char* interfaceId) {
    stopForInstallationFault(QStringLiteral("The module \"%1\" (%2) does not provide %3.")
                                 .arg(name, fileOf(name), QString::fromLatin1(interfaceId)));
}

} // namespace NvKit
