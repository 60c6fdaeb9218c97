#include "App/Customize/View/SegmentedControl.h"

#include "Plinthkit/Source/CommonUtil/Window/FocusRing.h"

#include <QFocusEvent>
#include <QPainter>
#include <QScrollArea>
#include <QWheelEvent>
#include <utility>

namespace Nolvane {

namespace {

// Joined segments: the outer ends rounded, the selected one filled with the selection colour of the
// side menu.
const QString segmentStyle = QStringLiteral(
    "QTabBar::tab { border: 1px solid #A0A0A0; border-left-width: 0px; background: #F6F6F6; color: #222222;"
    " padding: 4px 16px; font-size: 13px; margin: 0px; }"
    "QTabBar::tab:first, QTabBar::tab:only-one { border-left-width: 1px;"
    " border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
    "QTabBar::tab:last, QTabBar::tab:only-one { border-top-right-radius: 5px;"
    " border-bottom-right-radius: 5px; }"
    "QTabBar::tab:hover { background: #E8E8E8; }"
    "QTabBar::tab:selected { background: #0078D7; color: white; border-color: #0067B8; }");

} // namespace

SegmentedControl::SegmentedControl(QWidget* parent)
    : QTabBar(parent) {
    setDrawBase(false);
    setExpanding(false);
    // Every label whole: the bar asks for the room of all its segments and never scrolls or cuts them.
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setStyleSheet(segmentStyle);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QTabBar::currentChanged, this, [this](int segment) {
        if (!changingInCode && segment >= 0) {
            revealSelectedSegment();
            emit segmentClicked(segment);
        }
    });
    // A press on the segment already selected changes nothing in the bar, but is a click all the same.
    connect(this, &QTabBar::tabBarClicked, this, [this](int segment) {
        if (segment >= 0 && segment == currentIndex()) {
            emit segmentClicked(segment);
        }
    });
}

void SegmentedControl::setSegmentCount(int wanted) {
    const bool wasInCode = std::exchange(changingInCode, true);
    wanted = std::max(wanted, 0);
    while (count() > wanted) {
        removeTab(count() - 1);
    }
    while (count() < wanted) {
        addTab(QString());
    }
    changingInCode = wasInCode;
}

QString SegmentedControl::label(int segment) const {
    return tabText(segment);
}

void SegmentedControl::setLabel(const QString& label, int segment) {
    if (segment >= 0 && segment < count()) {
        setTabText(segment, label);
    }
}

QStringList SegmentedControl::labels() const {
    QStringList texts;
    for (int segment = 0; segment < count(); ++segment) {
        texts << tabText(segment);
    }
    return texts;
}

void SegmentedControl::setLabels(const QStringList& labels) {
    setSegmentCount(static_cast<int>(labels.size()));
    for (int segment = 0; segment < count(); ++segment) {
        setLabel(labels[segment], segment);
    }
}

void SegmentedControl::setSelectedSegment(int segment) {
    if (segment < 0 || segment >= count()) {
        return;
    }
    const bool wasInCode = std::exchange(changingInCode, true);
    setCurrentIndex(segment);
    changingInCode = wasInCode;
}

QVariant SegmentedControl::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle && currentIndex() >= 0) {
        return tabRect(currentIndex());
    }
    return QTabBar::inputMethodQuery(query);
}

void SegmentedControl::revealSelectedSegment() {
    // Scroll areas take the focus widget's focus rectangle as the part of it to show.
    for (QWidget* up = parentWidget(); up != nullptr && !up->isWindow(); up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(this);
        }
    }
}

void SegmentedControl::paintEvent(QPaintEvent* event) {
    QTabBar::paintEvent(event);
    if (currentIndex() >= 0) {
        // White inside the selected segment's fill, where the style sheet's look leaves the style no room.
        Plinthkit::paintFocusRingIfShown(this, QRectF(tabRect(currentIndex())).adjusted(2, 2, -2, -2),
                                         Qt::white);
    }
}

void SegmentedControl::focusInEvent(QFocusEvent* event) {
    QTabBar::focusInEvent(event);
    // A click shows the user where it went; Tab from outside a scroll area does not scroll it.
    if (event->reason() != Qt::MouseFocusReason) {
        revealSelectedSegment();
    }
}

void SegmentedControl::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

} // namespace Nolvane
