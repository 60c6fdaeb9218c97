#pragma once

#include <QWidget>
#include <vector>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace Nolvane {

// A bar of joined segments of which one is selected: the customisation page's names of its tabs. A click
// on a segment selects it and then says so (segmentClicked); a selection made in code says nothing.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    int segmentCount() const { return static_cast<int>(segments.size()); }
    // New segments come without a label; segments past the count go, and with them their selection.
    void setSegmentCount(int count);
    QString label(int segment) const;
    void setLabel(const QString& label, int segment);
    QStringList labels() const;
    // As many segments as labels, labelled in order.
    void setLabels(const QStringList& labels);

    // -1 while none is selected.
    int selectedSegment() const;
    // Selects the segment (a segment outside the bar: none).
    void setSelectedSegment(int segment);

    // The segment's button, for tests; null outside the bar.
    QToolButton* segmentButton(int segment) const;

signals:
    void segmentClicked(int segment);

private:
    void restyle();

    QHBoxLayout* row = nullptr;
    QButtonGroup* group = nullptr;
    std::vector<QToolButton*> segments;
};

} // namespace Nolvane
