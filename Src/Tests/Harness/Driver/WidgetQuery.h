#pragma once

// How the driver finds the program's widgets and tells the harness about them. A selector is a JSON
// object; every key given must hold for a widget to match, and only widgets that are shown count:
//
//   "name"     the object name                      "class"  a class the widget is or derives from
//   "text"     its text exactly (see textOf)        "contains"  a part of its text
//   "in"       a selector that one of its ancestors (or its window) matches
//   "index"    the n-th of the matches (0 first), in the order of the windows and their widget trees
//
// Rectangles go to the harness in screen coordinates, as [x, y, width, height].

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace NolvaneDriver {

// What a user reads on the widget: a label's or button's text (rich text as plain text), a field's
// content, a group's title, a combo box's choice, a bar's value, a window's title.
QString textOf(const QWidget* widget);

// The shown top-level windows, front-most last (the order in which they were shown).
QList<QWidget*> shownWindows();

QList<QWidget*> matching(const QJsonObject& selector);

QRect screenRect(const QWidget* widget);
QJsonArray rectJson(const QRect& rect);
// What the harness hears of a widget: class, name, text, whether enabled, its rectangle.
QJsonObject describe(const QWidget* widget);

} // namespace NolvaneDriver
