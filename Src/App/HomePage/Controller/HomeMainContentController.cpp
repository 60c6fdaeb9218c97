#include "App/HomePage/Controller/HomeMainContentController.h"

#include "App/HomePage/Controller/BaseContentViewController.h"
#include "App/HomePage/Model/Menu.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace Nolvane {

using Plinthkit::NotificationCenter;

HomeMainContentController::HomeMainContentController(QWidget* parent)
    : QWidget(parent)
    , pageArea(new QScrollArea(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A page gets the whole area, and at least the room its layout needs: in a window smaller than that
    // (a small or scaled screen) the page scrolls rather than squeezing its controls over each other.
    pageArea->setObjectName(QStringLiteral("pageArea"));
    pageArea->setWidgetResizable(true);
    pageArea->setFrameShape(QFrame::NoFrame);
    pageArea->setFocusPolicy(Qt::NoFocus);
    pageArea->viewport()->setAutoFillBackground(false);
    layout->addWidget(pageArea);
    // The menu posts on the main thread; the swap happens inside the post, before the menu goes on.
    NotificationCenter::defaultCenter().addObserver(
        NvKit::NotificationNames::menuChangeNotificationName, NotificationCenter::Delivery::postingThread,
        [this](const Plinthkit::Notification& notification) { menuChangeHandle(notification); }, this);
    showSelectedContent();
}

HomeMainContentController::~HomeMainContentController() {
    // The page belongs to its menu entry, not to the host.
    if (QWidget* page = pageArea->takeWidget()) {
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
    return pageArea->widget();
}

void HomeMainContentController::addChild(const MenuItemPtr& item) {
    BaseContentViewController* page = item->content;
    if (page == nullptr) {
        return;
    }
    // The area owns what it shows; the page shown before has been taken back by now. The area would have
    // the page fill its background; the window's shows through, as before.
    pageArea->setWidget(page);
    page->setAutoFillBackground(false);
    page->show();
}

void HomeMainContentController::removeChild(const MenuItemPtr& item) {
    BaseContentViewController* page = item->content;
    if (page == nullptr || page != shownPage()) {
        return;
    }
    pageArea->takeWidget();
    page->hide();
    page->setParent(Menu::shelf());
}

} // namespace Nolvane
