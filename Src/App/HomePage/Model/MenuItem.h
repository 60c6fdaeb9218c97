#pragma once

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;

namespace Nolvane {

class BaseContentViewController;

// The page of one menu entry, made from its scene. Normally it is made with the entry; while the window
// builds its first frame (Menu::deferUnselectedPages) the page of an entry that is not selected waits
// until it is first asked for or until Menu::makeDeferredPages, whichever comes first. Reading it makes it,
// so whoever asks for the page gets it, as if it had been there all along.
class MenuPage {
public:
    MenuPage(QString storyboard, QString identifier, QWidget* shelf, bool now);
    ~MenuPage();
    MenuPage(const MenuPage&) = delete;
    MenuPage& operator=(const MenuPage&) = delete;

    // Null only while the program stops for a missing page, or once the page was destroyed elsewhere.
    BaseContentViewController* data() const;
    operator BaseContentViewController*() const { return data(); }
    BaseContentViewController* operator->() const { return data(); }

    bool isMade() const { return made; }

private:
    QString storyboard;
    QString identifier;
    QPointer<QWidget> shelf;
    mutable QPointer<BaseContentViewController> page;
    mutable bool made = false;
};

// One entry of the side menu with its page. The page lives as long as the entry, so a page keeps its
// state while another one is shown. Two entries are equal when their titles are; pages and selection are
// not compared.
class MenuItem {
public:
    // The page comes from the scene `identifier` of the storyboard `storyboard`; it must be a
    // BaseContentViewController (otherwise the program stops, and the entry has no page). Until the page
    // host takes it, the page sits on `shelf`. The page is made at once unless pages are being deferred
    // and the entry is not selected.
    MenuItem(QString title, const QString& storyboard, const QString& identifier, bool isSelected,
             QWidget* shelf);
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    QString title;
    MenuPage content;
    bool isSelected = false;

    friend bool operator==(const MenuItem& left, const MenuItem& right) { return left.title == right.title; }
};

using MenuItemPtr = std::shared_ptr<MenuItem>;

} // namespace Nolvane

Q_DECLARE_METATYPE(Nolvane::MenuItemPtr)
