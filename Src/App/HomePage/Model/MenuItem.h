#pragma once

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace Nolvane {

class BaseContentViewController;

// One entry of the side menu with its page. The page is made with the entry, from its scene, and lives as
// long as the entry, so a page keeps its state while another one is shown. Two entries are equal when
// their titles are; pages and selection are not compared.
class MenuItem {
public:
    // Makes the page from the scene `identifier` of the storyboard `storyboard`; it must be a
    // BaseContentViewController (otherwise the program stops, and the entry has no page). Until the page
    // host takes it, the page sits on `shelf`.
    MenuItem(QString title, const QString& storyboard, const QString& identifier, bool isSelected,
             QWidget* shelf);
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    QString title;
    // Null only while the program stops for a missing page.
    QPointer<BaseContentViewController> content;
    bool isSelected = false;

    friend bool operator==(const MenuItem& left, const MenuItem& right) { return left.title == right.title; }
};

using MenuItemPtr = std::shared_ptr<MenuItem>;

} // namespace Nolvane

Q_DECLARE_METATYPE(Nolvane::MenuItemPtr)
