#pragma once

// A single-column table of row views, each holding one cell view, asked of a data source (how many rows)
// and a delegate (each row's height, cell view and row view, and whether a row may be selected). Cell
// views come from interface files registered under cell identifiers: an interface file is a storyboard
// of its own name whose one scene has that name too.
//
//     table->registerNib("KeyValueInfoCellView", "DeviceInfoCellView");
//     auto* cell = qobject_cast<KeyValueInfoCellView*>(table->makeView("DeviceInfoCellView"));
//
// The table rebuilds its rows on reloadData, and one row's cell on reloadData(rows). A click on a row asks
// the delegate; when it agrees, that row becomes the selected row. The keys of a list do the same as the
// click: Up and Down to the row above or below, Home and End to the first and last; while the keyboard
// has moved the focus to the table, a ring shows the selected row (TableRowView::focusRingRect). A table
// whose rows are not chosen (an information table) takes no focus: give it the focus policy NoFocus.
//
// The table never scrolls sideways: it asks for the width its rows need. Each row carries the accessible
// name of its cell, and the table that of its selected row. Tab goes through the controls in the rows in
// their order, where the table stands in its window.

#include "App/Common/View/TableRowView.h"

#include <QMap>
#include <QScrollArea>
#include <vector>

class QVBoxLayout;

namespace Nolvane {

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRows(TableView* table) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual int heightOfRow(TableView* table, int row);
    // The cell view of the row (the table takes it over); null leaves the row empty.
    virtual QWidget* viewFor(TableView* table, int row) = 0;
    // The row view; null gives a plain one.
    virtual TableRowView* rowViewFor(TableView* table, int row);
    virtual bool shouldSelectRow(TableView* table, int row);
};

class TableView : public QScrollArea {
    Q_OBJECT
public:
    enum class GridStyle { none, horizontalLines };

    explicit TableView(QWidget* parent = nullptr);

    void setDataSource(TableViewDataSource* source) { dataSource = source; }
    void setDelegate(TableViewDelegate* tableDelegate) { delegate = tableDelegate; }

    // Registers the interface file `nibName` under `identifier`. A file that the program does not have is
    // a fault of the installation: the program stops, naming it.
    void registerNib(const QString& nibName, const QString& identifier);
    // A new view from the file registered under `identifier`; null when none is.
    QWidget* makeView(const QString& identifier, QWidget* parent = nullptr) const;

    void reloadData();
    // Makes the cell views of these rows anew.
    void reloadData(const std::vector<int>& rows);

    int numberOfRows() const { return static_cast<int>(rows.size()); }
    TableRowView* rowView(int row) const;
    QWidget* cellView(int row) const;

    // -1 while none is selected.
    int selectedRow() const { return selected; }
    // Selects the row without asking the delegate (-1: none).
    void selectRow(int row);
    // What a click on the row does: asks the delegate, and selects the row when it agrees.
    bool clickRow(int row);

    GridStyle gridStyle() const { return grid; }
    void setGridStyle(GridStyle style);
    TableRowView::SelectionHighlightStyle selectionHighlightStyle() const { return highlightStyle; }
    void setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle style);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    // Draws the grid between the rows, in the rows' coordinates of the table's content.
    virtual void drawGrid(QPainter& painter, const QRect& clip);
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Content;
    class FocusRing;

    void placeFocusRing();
    void orderRowsInFocusChain();

    void placeCell(int row);

    TableViewDataSource* dataSource = nullptr;
    TableViewDelegate* delegate = nullptr;
    QMap<QString, QString> nibs;
    Content* content = nullptr;
    FocusRing* focusRing = nullptr;
    QVBoxLayout* rowsLayout = nullptr;
    std::vector<TableRowView*> rows;
    int selected = -1;
    GridStyle grid = GridStyle::none;
    TableRowView::SelectionHighlightStyle highlightStyle = TableRowView::SelectionHighlightStyle::regular;
};

} // namespace Nolvane
