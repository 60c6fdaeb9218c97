// The tables of the pages.
#include "App/Common/View/GridTableView.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using Nolvane::GridTableView;
using Nolvane::TableView;

// Twenty rows of 30 pixels, more than the table shows.
class Rows : public Nolvane::TableViewDataSource, public Nolvane::TableViewDelegate {
public:
    // Twenty rows of 30 pixels make 600 pixels of content, six times the 100-pixel height set in
    // fill, so the vertical scroll bar has range.
    int numberOfRows(TableView*) override { return 20; }
    int heightOfRow(TableView*, int) override { return 30; }
    QWidget* viewFor(TableView*, int) override { return nullptr; }
};

// Gives both tables the same rows and grid style, then shows the table and processes events so
// that layout and scroll ranges exist before any check runs.
void fill(TableView& table, Rows& rows) {
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.setGridStyle(TableView::GridStyle::horizontalLines);
    table.resize(200, 100);
    table.reloadData();
    table.show();
    QApplication::processEvents();
}

// Renders onto a white image and counts the non-white pixels in the column at x = 100, so each
// horizontal grid line crossing that column adds at least one pixel.
int gridPixels(TableView& table) {
    QImage image(table.widget()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    table.widget()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        count += image.pixelColor(100, y) != QColor(Qt::white) ? 1 : 0;
    }
    return count;
}

void wheelDown(TableView& table) {
    const QPointF at(50, 50);
    // An angle delta of -120 is one notch of the wheel; a negative vertical delta scrolls down.
    QWheelEvent wheel(at, table.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &wheel);
}

TEST(GridTableView, DrawsNoGridAndDoesNotScrollWithTheWheel) {
    Rows rows;
    TableView plain;
    fill(plain, rows);
    GridTableView grid;
    fill(grid, rows);

    // The plain table, with the same style, draws its lines and scrolls: the checks below can fail.
    EXPECT_GE(gridPixels(plain), 19);
    wheelDown(plain);
    EXPECT_GT(plain.verticalScrollBar()->value(), 0);

    // Zero painted pixels in that column means the grid table draws no horizontal lines, although
    // its grid style matches the plain table's.
    EXPECT_EQ(gridPixels(grid), 0);
    wheelDown(grid);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}

} // namespace
