/*
 * Makes an entry's page lazily from its storyboard scene, parented to the shelf, with at most one
 * attempt per MenuPage, and deletes the page with its holder.
 */
#include "App/HomePage/Model/MenuItem.h"

#include "App/HomePage/Controller/BaseContentViewController.h"
#include "App/HomePage/Model/Menu.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"

namespace Nolvane {

MenuPage::MenuPage(QString storyboard, QString identifier, QWidget* shelf, bool now)
    : storyboard(std::move(storyboard))
    , identifier(std::move(identifier))
    , shelf(shelf) {
    if (now) {
        data();
    }
}

MenuPage::~MenuPage() {
    delete page.data();
}

BaseContentViewController* MenuPage::data() const {
    // made is set before instantiating, so a failed instantiation that leaves page null is never
    // tried again.
    if (!made) {
        made = true;
        page = NvKit::Storyboard::named(storyboard).instantiate<BaseContentViewController>(identifier, shelf);
    }
    return page;
}

// Selected entries make their page at once, and so does every entry while no deferring is on.
MenuItem::MenuItem(QString title, const QString& storyboard, const QString& identifier, bool isSelected,
                   QWidget* shelf)
    : title(std::move(title))
    , content(storyboard, identifier, shelf, isSelected || !Menu::isDeferringPages())
    , isSelected(isSelected) {}

} // namespace Nolvane
