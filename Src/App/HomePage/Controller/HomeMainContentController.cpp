#include "App/HomePage/Controller/HomeMainContentController.h"

#include "App/HomePage/Controller/BaseContentViewController.h"
#include "App/HomePage/Model/Menu.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <QVBoxLayout>

namespace Nolvane {

using Plinthkit::NotificationCenter;

HomeMainContentController::HomeMainContentController(QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The menu posts on the main thread; the swap happens inside the post, before the menu goes on.
    NotificationCenter::defaultCenter().addObserver(
        NvKit::NotificationNames::menuChangeNotificationName, NotificationCenter::Delivery::postingThread,
        [this](const Plinthkit::Notification& notification) { menuChangeHandle(notification); }, this);
    showSelectedContent();
}

HomeMainContentController::~HomeMainContentController() {
    // The page belongs to its menu entry, not to the host.
    if (QWidget* page = shownPage()) {
        page->hide();
        page->setParent(Menu::shelf());
    }
}

void HomeMainContentController::showSelectedContent() {
    const auto& items = Menu::items();
    if (!items.empty()) {
        addChild(items.front());
    }
}

void HomeMainContentController::menuChangeHandle(const Plinthkit::Notification& notification) {
    const auto oldItem = notification.userInfo.value(QStringLiteral("old")).value<MenuItemPtr>();
    const auto newItem = notification.userInfo.value(QStringLiteral("new")).value<MenuItemPtr>();
    if (!oldItem || !newItem) {
        return;
    }
    removeChild(oldItem);
    addChild(newItem);
}

QWidget* HomeMainContentController::shownPage() const {
    return layout()->count() > 0 ? layout()->itemAt(0)->widget() : nullptr;
}

void HomeMainContentController::addChild(const MenuItemPtr& item) {
    BaseContentViewController* page = item->content;
    if (page == nullptr) {
        return;
    }
    page->setParent(this);
    layout()->addWidget(page);
    page->show();
}

void HomeMainContentController::removeChild(const MenuItemPtr& item) {
    BaseContentViewController* page = item->content;
    if (page == nullptr || page->parentWidget() != this) {
        return;
    }
    layout()->removeWidget(page);
    page->hide();
    page->setParent(Menu::shelf());
}

} // namespace Nolvane
