/*
 * Walks a window's visible widget tree depth first and collects a readable line for each layout
 * fault it finds, in the order the widgets are visited. At each widget, checkText compares text
 * against the room it has. checkChildren then checks each visible child against its parent. Scroll
 * area content is judged by checkScrolledContent against its viewport. Children in the parent's
 * layout are tested pairwise for overlap. Child windows are skipped, so dialogs are checked only
 * when passed in themselves.
 */
#include "LookCheck.h"

#include "WidgetQuery.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace NolvaneDriver {

namespace {

// Builds a label of the form class "objectName" ("text"), keeping only the first 40 characters of
// the text and putting newlines on one line.
QString named(const QWidget* widget) {
    QString text = textOf(widget).left(40).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("%1 \"%2\" (\"%3\")")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text);
}

QString size(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// A label or button with less room than its text; a field whose value does not fit its width.
void checkText(const QWidget* widget, QStringList& faults) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty()) {
            return;
        }
        if (label->wordWrap()) {
            // A wrapping label can trade width for height, so only the height its lines need at
            // its present width counts.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height()) {
                faults
                    << named(widget) +
                           QStringLiteral(" needs %1 px of height, has %2").arg(needed).arg(label->height());
            }
            return;
        }
        // A non-wrapping label is measured against its minimum size hint, not its size hint.
        const QSize needed = label->minimumSizeHint();
        if (label->width() < needed.width() || label->height() < needed.height()) {
            faults << named(widget) + QStringLiteral(" needs ") + size(needed) + QStringLiteral(", has ") +
                          size(label->size());
        }
        return;
    }
    // Only these four button classes are checked. The static_cast below relies on each of them
    // deriving from QAbstractButton.
    if (qobject_cast<const QPushButton*>(widget) != nullptr ||
        qobject_cast<const QToolButton*>(widget) != nullptr ||
        qobject_cast<const QCheckBox*>(widget) != nullptr ||
        qobject_cast<const QRadioButton*>(widget) != nullptr) {
        const auto* button = static_cast<const QAbstractButton*>(widget);
        if (button->text().isEmpty()) {
            return;
        }
        const QSize needed = button->sizeHint();
        if (button->width() < needed.width() || button->height() < needed.height()) {
            faults << named(widget) + QStringLiteral(" needs ") + size(needed) + QStringLiteral(", has ") +
                          size(button->size());
        }
        return;
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(field);
        option.rect = field->rect();
        // Builds the same style option the line edit would paint with, so the style yields its
        // real contents rectangle. Without a frame the line width is zero.
        option.lineWidth =
            field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
        const QRect inside = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
        const QMargins margins = field->textMargins();
        // The line edit keeps two pixels on each side of its text.
        const int room = inside.width() - margins.left() - margins.right() - 4;
        const int needed = field->fontMetrics().horizontalAdvance(field->text());
        if (needed > room) {
            faults << named(widget) + QStringLiteral(" shows %1 px of a %2 px value").arg(room).arg(needed);
        }
    }
}

// Searches nested layouts too, so a widget in a sub-layout counts as laid out by the parent. Items
// with neither a widget nor a layout fall through on the null check.
bool inLayout(const QLayout* layout, const QWidget* widget) {
    if (layout == nullptr) {
        return false;
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || inLayout(item->layout(), widget)) {
            return true;
        }
    }
    return false;
}

// True when the widget's parent is the viewport of a scroll area, that is, when the scroll area is
// its grandparent.
bool isScrolledContent(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    return parent != nullptr && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) != nullptr &&
           static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
}

// Content larger than its scroll area's view where the area does not scroll that way: the rest is cut off
// for good.
void checkScrolledContent(const QWidget* content, QStringList& faults) {
    // The precondition is that isScrolledContent returned true for this widget; otherwise this
    // cast is wrong. The content's geometry and the view share viewport coordinates.
    const auto* area = static_cast<const QAbstractScrollArea*>(content->parentWidget()->parentWidget());
    const QRect view = area->viewport()->rect();
    const bool cutAcross = area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                           content->geometry().right() > view.right();
    const bool cutDown = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                         content->geometry().bottom() > view.bottom();
    if (cutAcross || cutDown) {
        faults << named(content) + QStringLiteral(" is cut off by ") + named(area) +
                      QStringLiteral(", which does not scroll %1 (%2 in a view of %3)")
                          .arg(cutAcross ? "across" : "down", size(content->size()), size(view.size()));
    }
}

void checkChildren(const QWidget* parent, QStringList& faults) {
    QList<const QWidget*> laidOut;
    for (const QObject* child : parent->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget == nullptr || widget->isWindow() || !widget->isVisible()) {
            continue;
        }
        if (inLayout(parent->layout(), widget)) {
            laidOut.append(widget);
        }
        if (isScrolledContent(widget)) {
            checkScrolledContent(widget, faults);
        } else if (!parent->rect().contains(widget->geometry()) &&
                   widget->geometry().intersects(parent->rect())) {
            faults << named(widget) + QStringLiteral(" reaches out of ") + named(parent);
        }
    }
    // Each unordered pair is tested once, so each overlap is reported once. Widgets placed by hand
    // outside the layout are never compared.
    for (int i = 0; i < laidOut.size(); ++i) {
        for (int j = i + 1; j < laidOut.size(); ++j) {
            if (laidOut[i]->geometry().intersects(laidOut[j]->geometry())) {
                faults << named(laidOut[i]) + QStringLiteral(" overlaps ") + named(laidOut[j]);
            }
        }
    }
}

void walk(const QWidget* widget, QStringList& faults) {
    // A hidden widget ends the descent, because none of its descendants can show.
    if (!widget->isVisible()) {
        return;
    }
    checkText(widget, faults);
    checkChildren(widget, faults);
    for (const QObject* child : widget->children()) {
        const auto* childWidget = qobject_cast<const QWidget*>(child);
        if (childWidget != nullptr && !childWidget->isWindow()) {
            walk(childWidget, faults);
        }
    }
}

} // namespace

// Returns an empty list when nothing is wrong or when the window itself is hidden.
QStringList layoutFaults(QWidget* window) {
    QStringList faults;
    walk(window, faults);
    return faults;
}

} // namespace NolvaneDriver
