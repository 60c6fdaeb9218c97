#include "App/Customize/View/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace Nolvane {

namespace {

// Joined segments: the outer ends rounded, the selected one filled with the selection colour of the
// side menu.
const QString segmentStyle = QStringLiteral(
    "QToolButton { border: 1px solid #A0A0A0; border-left-width: 0px; background: #F6F6F6; color: #222222;"
    " padding: 4px 16px; font-size: 13px; }"
    "QToolButton[edge=\"first\"], QToolButton[edge=\"only\"] { border-left-width: 1px;"
    " border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
    "QToolButton[edge=\"last\"], QToolButton[edge=\"only\"] { border-top-right-radius: 5px;"
    " border-bottom-right-radius: 5px; }"
    "QToolButton:hover { background: #E8E8E8; }"
    "QToolButton:checked { background: #0078D7; color: white; border-color: #0067B8; }");

} // namespace

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
    , row(new QHBoxLayout(this))
    , group(new QButtonGroup(this)) {
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group->setExclusive(true);
    setStyleSheet(segmentStyle);
    connect(group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentClicked);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setSegmentCount(int count) {
    count = std::max(count, 0);
    while (segmentCount() > count) {
        QToolButton* last = segments.back();
        segments.pop_back();
        group->removeButton(last);
        delete last;
    }
    while (segmentCount() < count) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setObjectName(QStringLiteral("segment%1").arg(segmentCount()));
        group->addButton(button, segmentCount());
        row->addWidget(button);
        segments.push_back(button);
    }
    restyle();
}

QString SegmentedControl::label(int segment) const {
    const QToolButton* button = segmentButton(segment);
    return button != nullptr ? button->text() : QString();
}

void SegmentedControl::setLabel(const QString& label, int segment) {
    if (QToolButton* button = segmentButton(segment)) {
        button->setText(label);
    }
}

QStringList SegmentedControl::labels() const {
    QStringList texts;
    for (const QToolButton* button : segments) {
        texts << button->text();
    }
    return texts;
}

void SegmentedControl::setLabels(const QStringList& labels) {
    setSegmentCount(static_cast<int>(labels.size()));
    for (int segment = 0; segment < segmentCount(); ++segment) {
        setLabel(labels[segment], segment);
    }
}

int SegmentedControl::selectedSegment() const {
    return group->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment) {
    if (QToolButton* button = segmentButton(segment)) {
        button->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
        // An exclusive group keeps one button checked; letting go of exclusivity is the way to none.
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

QToolButton* SegmentedControl::segmentButton(int segment) const {
    if (segment < 0 || segment >= segmentCount()) {
        return nullptr;
    }
    return segments[static_cast<std::size_t>(segment)];
}

void SegmentedControl::restyle() {
    const int count = segmentCount();
    for (int i = 0; i < count; ++i) {
        const char* edge = count == 1 ? "only" : i == 0 ? "first" : i == count - 1 ? "last" : "middle";
        QToolButton* button = segments[static_cast<std::size_t>(i)];
        button->setProperty("edge", QString::fromLatin1(edge));
        // The property takes part in the style sheet's selectors only once the style is applied anew.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

} // namespace Nolvane
