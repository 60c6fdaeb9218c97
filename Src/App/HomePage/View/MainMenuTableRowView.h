#pragma once

#include "App/Common/View/TableRowView.h"

namespace Nolvane {

// A row of the side menu. Its background is a dotted tree connector in "6D6D6D": a vertical line at x = 10
// through the row (from its middle down for the first row, from its top to its middle for the last), and a
// branch from x = 11 to 21 at the middle. The selection is the cell's to show: the row draws none. The
// focus ring goes round the part beside the connector.
class MainMenuTableRowView : public TableRowView {
    Q_OBJECT
public:
    explicit MainMenuTableRowView(QWidget* parent = nullptr);

    bool isFirst = false;
    bool isLast = false;

    QRect focusRingRect() const override;

protected:
    void drawBackground(QPainter& painter, const QRect& rect) override;
    void drawSelection(QPainter& painter, const QRect& rect) override;
};

} // namespace Nolvane
