#pragma once

#include "App/HomePage/Model/MenuItem.h"

#include <QWidget>

class QScrollArea;

namespace Plinthkit {
struct Notification;
}

namespace Nolvane {

// The page host: it shows the page of the selected side menu entry over its whole area, starting with the
// first entry's. On each menu change it hands the old page back to the menu (the page keeps its state)
// and takes the new one. A page that needs more room than the host has scrolls.
class HomeMainContentController : public QWidget {
    Q_OBJECT
public:
    explicit HomeMainContentController(QWidget* parent = nullptr);
    ~HomeMainContentController() override;

    void showSelectedContent();
    // A notification without both "old" and "new" changes nothing.
    void menuChangeHandle(const Plinthkit::Notification& notification);

    // The page on show; null before one is or while the program stops for a missing page.
    QWidget* shownPage() const;

private:
    void addChild(const MenuItemPtr& item);
    void removeChild(const MenuItemPtr& item);

    QScrollArea* pageArea;
};

} // namespace Nolvane
