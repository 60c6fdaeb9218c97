#pragma once

// NvKit's own storyboard "Storyboard" and the names of its scenes.

#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"

#include <optional>

namespace NvKit {

enum class StoryboardName { progressViewController };

// The scene identifier ("ProgressViewController").
QString rawValue(StoryboardName name);
// The name whose identifier is exactly `rawValue`; none for any other text.
std::optional<StoryboardName> storyboardName(const QString& rawValue);

class StoryboardUtils {
public:
    StoryboardUtils() = delete;

    // The storyboard "Storyboard" with NvKit's scenes, made on first use and kept.
    static Storyboard& storyBoard();

    // A new widget of the scene; null when the storyboard gives none.
    static QWidget* instantiateController(StoryboardName name, QWidget* parent = nullptr);

    // A new widget of the scene as a `Scene`; a missing scene or one of another class stops the program
    // in an orderly way (Storyboard::instantiate) and gives null.
    template <typename Scene> static Scene* instantiate(StoryboardName name, QWidget* parent = nullptr) {
        return storyBoard().instantiate<Scene>(rawValue(name), parent);
    }
};

} // namespace NvKit
