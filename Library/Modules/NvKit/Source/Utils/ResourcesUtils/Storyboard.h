#pragma once

// Scenes by their identifiers. A storyboard is a named registry of scenes, each a widget class with a
// .ui layout, made anew by its factory each time the scene is instantiated. The process keeps one
// storyboard per name: NvKit's "Storyboard" holds the progress sheet; the program registers its own
// ("Main", "Content") with the identifiers its pages are known by, before its first window opens:
//
//     Storyboard::named("Content").registerScene<RomUpdateViewController>("RomUpdateViewController");
//
// and a page is made from it with the class it must have:
//
//     auto* page = Storyboard::named("Content").instantiate<BaseContentViewController>(identifier, host);
//     if (page == nullptr) { return; } // the program is stopping: the scene is missing or not of that class
//
// Main thread only, like every widget.

#include <QString>
#include <QWidget>
#include <functional>
#include <map>

namespace NvKit {

class Storyboard {
public:
    // Makes the scene's widget with `parent` (a sheet's parent is the page it is a sheet of).
    using SceneFactory = std::function<QWidget*(QWidget* parent)>;

    // The storyboard called `name`, made empty on first use and kept for the life of the process.
    static Storyboard& named(const QString& name);

    const QString& name() const { return storyboardName; }

    // Registers (or replaces) the scene `identifier`.
    void registerScene(const QString& identifier, SceneFactory factory);
    // The scene `identifier` made as a `Scene(QWidget* parent)`.
    template <typename Scene> void registerScene(const QString& identifier) {
        registerScene(identifier, [](QWidget* parent) -> QWidget* { return new Scene(parent); });
    }
    bool hasScene(const QString& identifier) const;

    // A new widget of the scene; null when the storyboard has no such scene.
    QWidget* instantiateController(const QString& identifier, QWidget* parent = nullptr) const;

    // A new widget of the scene as a `Scene`. A scene that is missing or of another class is a fault of
    // the installation: the program stops in an orderly way with a message that names the scene and the
    // storyboard, and null is returned.
    template <typename Scene> Scene* instantiate(const QString& identifier, QWidget* parent = nullptr) const {
        QWidget* widget = instantiateController(identifier, parent);
        if (auto* scene = qobject_cast<Scene*>(widget)) {
            return scene;
        }
        wrongScene(identifier, widget, Scene::staticMetaObject.className());
        return nullptr;
    }

    explicit Storyboard(QString name);

private:
    // Reports the fault and deletes what was made.
    void wrongScene(const QString& identifier, QWidget* made, const char* expectedClass) const;

    QString storyboardName;
    std::map<QString, SceneFactory> scenes;
};

} // namespace NvKit
