/*
 * Keeps the side menu's entries and the hidden shelf widget in one function-local State, built
 * lazily on first access and torn down by clear. items() seeds the three fixed entries with the
 * welcome one selected, and the Customize entry is found, added and removed by its title. The
 * deferring flag set by deferUnselectedPages is read by MenuItem when an entry is constructed.
 * makeDeferredPages clears that flag and forces every page by reading it.
 */
#include "App/HomePage/Model/Menu.h"

#include "App/Config/AppIdentifiers.h"

#include <QWidget>
#include <algorithm>
#include <optional>

namespace Nolvane {

namespace {

struct State {
    // An empty optional marks the list as not built yet; clear() resets it, so the next items()
    // call rebuilds the three entries.
    std::optional<std::vector<MenuItemPtr>> items;
    QWidget* shelf = nullptr;
    bool deferring = false;
};

State& state() {
    static State instance;
    return instance;
}

// Every entry's page comes from the content storyboard and starts on the shared shelf, which this
// call creates on first need.
MenuItemPtr makeItem(const QString& title, const QString& identifier, bool selected) {
    return std::make_shared<MenuItem>(title, AppIdentifiers::contentStoryboard, identifier, selected,
                                      Menu::shelf());
}

std::vector<MenuItemPtr>::iterator findCustomize(std::vector<MenuItemPtr>& items) {
    return std::find_if(items.begin(), items.end(),
                        [](const MenuItemPtr& item) { return item->title == Menu::customizeTitle; });
}

} // namespace

std::vector<MenuItemPtr>& Menu::items() {
    auto& list = state().items;
    if (!list) {
        list.emplace();
        list->push_back(makeItem(welcomeTitle, AppIdentifiers::welcomePageId(), true));
        list->push_back(
            makeItem(deviceInformationTitle, AppIdentifiers::deviceInformationViewController, false));
        list->push_back(makeItem(romUpdateTitle, AppIdentifiers::romUpdateViewController, false));
    }
    return *list;
}

bool Menu::hasCustomizeItem() {
    return findCustomize(items()) != items().end();
}

bool Menu::isCustomizeItemSelected() {
    const auto found = findCustomize(items());
    return found != items().end() && (*found)->isSelected;
}

void Menu::appendCustomizeItem() {
    if (!hasCustomizeItem()) {
        items().push_back(makeItem(customizeTitle, AppIdentifiers::customizeViewController, false));
    }
}

void Menu::removeCustomizeItem() {
    auto& list = items();
    if (const auto found = findCustomize(list); found != list.end()) {
        list.erase(found);
    }
}

QWidget* Menu::shelf() {
    if (state().shelf == nullptr) {
        state().shelf = new QWidget;
        state().shelf->setObjectName(QStringLiteral("menuPageShelf"));
    }
    return state().shelf;
}

void Menu::deferUnselectedPages() {
    state().deferring = true;
}

bool Menu::isDeferringPages() {
    return state().deferring;
}

void Menu::makeDeferredPages() {
    // The flag is cleared before the loop, so an entry made later builds its page at once. Reading
    // content makes any page not made yet and returns the made ones unchanged.
    state().deferring = false;
    for (const MenuItemPtr& item : items()) {
        item->content.data();
    }
}

void Menu::clear() {
    state().deferring = false;
    state().items.reset();
    // The entries are dropped before the shelf, and each MenuPage deletes its own page through its
    // QPointer.
    delete state().shelf;
    state().shelf = nullptr;
}

} // namespace Nolvane
