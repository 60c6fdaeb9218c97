#include "App/HomePage/Model/MenuItem.h"

#include "App/HomePage/Controller/BaseContentViewController.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"

namespace Nolvane {

MenuItem::MenuItem(QString title, const QString& storyboard, const QString& identifier, bool isSelected,
                   QWidget* shelf)
    : title(std::move(title))
    , content(NvKit::Storyboard::named(storyboard).instantiate<BaseContentViewController>(identifier, shelf))
    , isSelected(isSelected) {}

MenuItem::~MenuItem() {
    delete content.data();
}

} // namespace Nolvane
