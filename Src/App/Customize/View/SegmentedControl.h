#pragma once

#include <QTabBar>

namespace Nolvane {

// A bar of joined segments of which one is selected: the customisation page's names of its tabs. It is a
// tab bar, so the keyboard reaches it with Tab and moves the selection with the arrow keys, and screen
// readers read its segments. A click on a segment, or an arrow key, selects it and then says so
// (segmentClicked); a click on the segment already selected says so too. A selection made in code says
// nothing. The segment that the user selects is brought into view: a scroll area round a bar wider than
// it scrolls to that segment, also when the bar takes the focus.
class SegmentedControl : public QTabBar {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    int segmentCount() const { return count(); }
    // New segments come without a label; segments past the count go, and with them their selection.
    void setSegmentCount(int wanted);
    QString label(int segment) const;
    void setLabel(const QString& label, int segment);
    QStringList labels() const;
    // As many segments as labels, labelled in order.
    void setLabels(const QStringList& labels);

    // -1 while the bar has no segments.
    int selectedSegment() const { return currentIndex(); }
    // Selects the segment; a segment outside the bar changes nothing.
    void setSelectedSegment(int segment);

    // Where the bar's focus lies: on the selected segment (what a scroll area brings into view).
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void segmentClicked(int segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Reached by the keyboard (or given the focus back), the bar shows its selected segment.
    void focusInEvent(QFocusEvent* event) override;
    // The wheel scrolls the page under the bar; it does not flip through the segments.
    void wheelEvent(QWheelEvent* event) override;

private:
    void revealSelectedSegment();

    // While the bar is changed in code, its changes of selection are not the user's.
    bool changingInCode = false;
};

} // namespace Nolvane
