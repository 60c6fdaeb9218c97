/*
 * Maps NvKit's one scene name to and from its identifier text. It also gives NvKit's storyboard
 * "Storyboard", which registers the progress scene on the first call to storyBoard(), so every
 * lookup made through it finds that scene.
 */
#include "NvKit/Source/Utils/ResourcesUtils/StoryboardUtils.h"

#include "NvKit/Source/Controller/ProgressViewController.h"

namespace NvKit {

QString rawValue(StoryboardName name) {
    switch (name) {
    case StoryboardName::progressViewController:
        break;
    }
    return QStringLiteral("ProgressViewController");
}

std::optional<StoryboardName> storyboardName(const QString& rawValue) {
    if (rawValue == QLatin1String("ProgressViewController")) {
        return StoryboardName::progressViewController;
    }
    return std::nullopt;
}

Storyboard& StoryboardUtils::storyBoard() {
    // A function-local static runs this lambda once, on first use. Later calls return the same
    // board without registering the scene again.
    static Storyboard& board = []() -> Storyboard& {
        Storyboard& storyboard = Storyboard::named(QStringLiteral("Storyboard"));
        storyboard.registerScene<ProgressViewController>(rawValue(StoryboardName::progressViewController));
        return storyboard;
    }();
    return board;
}

QWidget* StoryboardUtils::instantiateController(StoryboardName name, QWidget* parent) {
    return storyBoard().instantiateController(rawValue(name), parent);
}

} // namespace NvKit
