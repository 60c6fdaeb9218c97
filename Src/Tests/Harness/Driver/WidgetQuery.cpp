/*
 * Finds the program's shown widgets by a JSON selector and describes them for the harness.
 * matching walks each shown top-level window depth first through collect, which tests every
 * visible widget with matches. matches checks each selector key in turn and reads text through
 * textOf; an "in" key sends it to hasMatchingAncestor, which calls matches again on each ancestor.
 * The "index" key is applied only once every window has been walked, so it counts matches across
 * all windows. describe turns a found widget into its class, name, text, enabled state and screen
 * rectangle.
 */
#include "WidgetQuery.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWindow>

namespace NolvaneDriver {

QString textOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = label->text();
        // AutoText counts as rich only when Qt::mightBeRichText guesses so: an AutoText label
        // "<b>Hi</b>" gives "Hi", while a PlainText one gives the tags as they stand.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        // Every ampersand is dropped, so the mnemonic marker goes: "&Save" gives "Save".
        return button->text().remove(QLatin1Char('&'));
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        return field->text();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
        return edit->toPlainText();
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
        return edit->toPlainText();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->currentText();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    if (const auto* bar = qobject_cast<const QProgressBar*>(widget)) {
        return QString::number(bar->value());
    }
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget)) {
        return QString::number(slider->value());
    }
    // Only a window that none of the types above catches gives its title; a top-level QLabel still
    // gives its label text.
    if (widget->isWindow()) {
        return widget->windowTitle();
    }
    // Any other widget gives its "text" property when that property holds a QString, and an empty
    // string otherwise.
    const QVariant text = widget->property("text");
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

// Pairs each window of QGuiApplication::topLevelWindows with its top-level widget. A widget that
// has no native window yet, or is hidden, is left out.
QList<QWidget*> shownWindows() {
    QList<QWidget*> windows;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() == window && widget->isVisible()) {
                windows.append(widget);
            }
        }
    }
    return windows;
}

namespace {

// Declared ahead because matches and hasMatchingAncestor call each other.
bool matches(const QWidget* widget, const QJsonObject& selector);

bool hasMatchingAncestor(const QWidget* widget, const QJsonObject& selector) {
    // Walks every ancestor up to the top level, so an "in" selector may match any level above the
    // widget, not only its parent.
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (matches(up, selector)) {
            return true;
        }
    }
    return false;
}

bool matches(const QWidget* widget, const QJsonObject& selector) {
    // A key that is absent passes, so an empty selector matches every visible widget.
    if (selector.contains("name") && widget->objectName() != selector.value("name").toString()) {
        return false;
    }
    // inherits goes by meta-object class names, so "QAbstractButton" also matches a QPushButton.
    if (selector.contains("class") && !widget->inherits(selector.value("class").toString().toLatin1())) {
        return false;
    }
    if (selector.contains("text") && textOf(widget) != selector.value("text").toString()) {
        return false;
    }
    // A case-sensitive substring test; an empty "contains" matches every widget.
    if (selector.contains("contains") && !textOf(widget).contains(selector.value("contains").toString())) {
        return false;
    }
    // An "in" value that is not an object becomes an empty selector, which any ancestor matches,
    // so every widget that has a parent passes.
    if (selector.contains("in") && !hasMatchingAncestor(widget, selector.value("in").toObject())) {
        return false;
    }
    return true;
}

// Pre-order: a widget is appended before its children, and its children in the order of
// children().
void collect(QWidget* widget, const QJsonObject& selector, QList<QWidget*>& found) {
    // A hidden widget ends the walk for its whole subtree, because its descendants cannot be
    // visible either.
    if (!widget->isVisible()) {
        return;
    }
    if (matches(widget, selector)) {
        found.append(widget);
    }
    for (QObject* child : widget->children()) {
        // Child windows such as dialogs are skipped here; when they are shown they are reached as
        // top-level windows of their own.
        if (auto* childWidget = qobject_cast<QWidget*>(child);
            childWidget != nullptr && !childWidget->isWindow()) {
            collect(childWidget, selector, found);
        }
    }
}

} // namespace

QList<QWidget*> matching(const QJsonObject& selector) {
    QList<QWidget*> found;
    for (QWidget* window : shownWindows()) {
        collect(window, selector, found);
    }
    // With three matches, index 2 gives the last one, while index 3 or -1 gives an empty list. A
    // value that is not a number reads as 0, the first match.
    if (selector.contains("index")) {
        const int index = selector.value("index").toInt();
        return index >= 0 && index < found.size() ? QList<QWidget*>{found.at(index)} : QList<QWidget*>{};
    }
    return found;
}

QRect screenRect(const QWidget* widget) {
    // Windows report the frame geometry that Qt knows of. Other widgets report their origin mapped
    // to global coordinates, together with their size.
    if (widget->isWindow()) {
        return widget->frameGeometry();
    }
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QJsonArray rectJson(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QJsonObject describe(const QWidget* widget) {
    return {
        {"class", QString::fromLatin1(widget->metaObject()->className())},
        {"name", widget->objectName()},
        {"text", textOf(widget)},
        {"enabled", widget->isEnabled()},
        {"rect", rectJson(screenRect(widget))},
    };
}

} // namespace NolvaneDriver
