/*
 * Keeps one storyboard per name for the whole process, each a map from scene identifier to a
 * factory that builds a new widget. named() finds or makes the board under a mutex. Scenes are
 * registered, and instantiateController then calls a scene's factory with the given parent.
 * wrongScene reports a missing or wrongly typed scene as an installation fault.
 */
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"

#include "NvKit/Source/AppDelegate/InstallationFault.h"

#include <memory>
#include <mutex>

namespace NvKit {

Storyboard::Storyboard(QString name)
    : storyboardName(std::move(name)) {}

Storyboard& Storyboard::named(const QString& name) {
    // Never destroyed: scenes may be made until the very end of the program.
    static auto* boards = new std::map<QString, std::unique_ptr<Storyboard>>;
    static std::mutex lock;
    std::lock_guard guard(lock);
    // operator[] inserts an empty pointer for a new name, which the next lines fill. Each board
    // lives in its own allocation, so the returned reference stays valid as more names are added.
    auto& board = (*boards)[name];
    if (!board) {
        board = std::make_unique<Storyboard>(name);
    }
    return *board;
}

void Storyboard::registerScene(const QString& identifier, SceneFactory factory) {
    scenes[identifier] = std::move(factory);
}

bool Storyboard::hasScene(const QString& identifier) const {
    return scenes.count(identifier) != 0;
}

QWidget* Storyboard::instantiateController(const QString& identifier, QWidget* parent) const {
    const auto scene = scenes.find(identifier);
    // A scene registered with an empty factory counts as missing, so an empty function is never
    // called.
    if (scene == scenes.end() || !scene->second) {
        return nullptr;
    }
    return scene->second(parent);
}

void Storyboard::wrongScene(const QString& identifier, QWidget* made, const char* expectedClass) const {
    if (made == nullptr) {
        stopForInstallationFault(QStringLiteral("The scene \"%1\" is missing from the storyboard \"%2\".")
                                     .arg(identifier, storyboardName));
        return;
    }
    // The class name is copied before the widget is deleted, because it is read through the
    // widget's meta-object.
    const QString madeClass = QString::fromLatin1(made->metaObject()->className());
    delete made;
    stopForInstallationFault(
        QStringLiteral("The scene \"%1\" of the storyboard \"%2\" is a %3, not a %4.")
            .arg(identifier, storyboardName, madeClass, QString::fromLatin1(expectedClass)));
}

} // namespace NvKit
