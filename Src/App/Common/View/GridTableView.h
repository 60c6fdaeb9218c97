#pragma once

#include "App/Common/View/TableView.h"

namespace Nolvane {

// The table of the information pages: it draws no grid, whatever its grid style, and ignores the scroll
// wheel (the event is taken and goes no further), so a page with a short table never scrolls under the
// pointer. It takes no keyboard focus.
class GridTableView : public TableView {
    Q_OBJECT
public:
    explicit GridTableView(QWidget* parent = nullptr);

protected:
    void drawGrid(QPainter& painter, const QRect& clip) override;
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace Nolvane
