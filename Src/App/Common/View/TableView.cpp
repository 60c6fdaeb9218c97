/*
 * A scroll area that lays row widgets out top to bottom on an inner Content widget, driven by a
 * data source (row count) and a delegate (row widget, height, cell, and whether a row may be
 * selected). reloadData rebuilds every row, while reloadData with indexes only replaces cells. The
 * selection is one index or -1. selectRow marks the rows, copies the selected row's accessible
 * name onto the table and moves a separate focus-ring overlay. Cells come from interface files
 * registered under identifiers and built by makeView.
 */
#include "App/Common/View/TableView.h"

#include "NvKit/Source/AppDelegate/InstallationFault.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"
#include "Plinthkit/Source/CommonUtil/Window/FocusRing.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace Nolvane {

// Defaults used when the delegate does not override them: 24-pixel rows, a plain TableRowView, and
// every row selectable.
int TableViewDelegate::heightOfRow(TableView*, int) {
    return 24;
}

TableRowView* TableViewDelegate::rowViewFor(TableView*, int) {
    return nullptr;
}

bool TableViewDelegate::shouldSelectRow(TableView*, int) {
    return true;
}

// The widget the rows sit on; it draws the table's grid under them.
class TableView::Content : public QWidget {
public:
    explicit Content(TableView* table)
        : table(table) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        table->drawGrid(painter, event->rect());
    }

private:
    TableView* table;
};

// Drawn over the selected row and its cell, which would cover a ring drawn by the row itself.
class TableView::FocusRing : public QWidget {
public:
    FocusRing(TableView* table, QWidget* content)
        : QWidget(content)
        , table(table) {
        // Lets clicks pass through to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Plinthkit::paintFocusRing(painter, table, QRectF(rect()));
    }

private:
    TableView* table;
};

TableView::TableView(QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // widgetResizable makes Content follow the viewport's width. The stretch added below stays
    // last, keeping the rows at the top when they are shorter than the view.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content = new Content(this);
    rowsLayout = new QVBoxLayout(content);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    rowsLayout->addStretch(1);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // A child of Content, so it scrolls with the rows.
    focusRing = new FocusRing(this, content);
}

QSize TableView::minimumSizeHint() const {
    // The rows' width, and room for the scroll bar beside them, as no row is ever scrolled sideways.
    const int rows = content->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width();
    // For example, rows needing 300 px beside a 15 px scroll bar, with no frame, give a minimum
    // width of 315.
    return QScrollArea::minimumSizeHint().expandedTo(QSize(rows + 2 * frameWidth(), 0));
}

QSize TableView::sizeHint() const {
    return QScrollArea::sizeHint().expandedTo(minimumSizeHint());
}

void TableView::registerNib(const QString& nibName, const QString& identifier) {
    // A missing file is reported through stopForInstallationFault, and the identifier stays
    // unregistered.
    if (!NvKit::Storyboard::named(nibName).hasScene(nibName)) {
        NvKit::stopForInstallationFault(QStringLiteral("The interface file \"%1\" is missing.").arg(nibName));
        return;
    }
    nibs.insert(identifier, nibName);
}

QWidget* TableView::makeView(const QString& identifier, QWidget* parent) const {
    const auto nib = nibs.constFind(identifier);
    if (nib == nibs.constEnd()) {
        return nullptr;
    }
    // The identifier maps to a nib name that serves as both storyboard and scene name; an
    // unregistered identifier gives null.
    return NvKit::Storyboard::named(*nib).instantiateController(*nib, parent);
}

void TableView::reloadData() {
    for (TableRowView* row : rows) {
        // A row may be the sender of the click that led here.
        rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows.clear();
    // A negative count is treated as zero, and with no data source the table is empty.
    const int count = dataSource != nullptr ? std::max(0, dataSource->numberOfRows(this)) : 0;
    for (int index = 0; index < count; ++index) {
        TableRowView* row = delegate != nullptr ? delegate->rowViewFor(this, index) : nullptr;
        if (row == nullptr) {
            // The delegate may supply a row subclass of its own; otherwise a plain row is used.
            row = new TableRowView;
        }
        row->setParent(content);
        row->setSelectionHighlightStyle(highlightStyle);
        row->setFixedHeight(delegate != nullptr ? delegate->heightOfRow(this, index) : 24);
        // The index is looked up at click time. A row already dropped by a later reload is no
        // longer in `rows`, so a late click from it does nothing.
        connect(row, &TableRowView::clicked, this, [this, row] {
            const auto found = std::find(rows.begin(), rows.end(), row);
            if (found != rows.end()) {
                clickRow(static_cast<int>(found - rows.begin()));
            }
        });
        // Inserting at the row's index keeps the trailing stretch last.
        rowsLayout->insertWidget(index, row);
        // The rows move when the table is laid out anew; the focus ring goes with the selected one.
        row->installEventFilter(this);
        rows.push_back(row);
        placeCell(index);
        row->show();
    }
    // A selection past the new end is cleared: selected 5 with 3 rows becomes -1. Otherwise the
    // same index stays selected, now on the new row.
    if (selected >= count) {
        selected = -1;
    }
    selectRow(selected);
    content->update();
    updateGeometry();
    orderRowsInFocusChain();
}

void TableView::orderRowsInFocusChain() {
    // Qt puts widgets made later, as the rows are, at the end of their window's Tab order; the controls of
    // the rows belong where the table stands, after the control before it.
    QWidget* previous = previousInFocusChain();
    // Walks back past the table's own descendants and any widget that takes no Tab focus, to find
    // the control that comes before the table.
    while (previous != this && previous != nullptr &&
           (isAncestorOf(previous) || (previous->focusPolicy() & Qt::TabFocus) == 0)) {
        previous = previous->previousInFocusChain();
    }
    // With no such control, the order is left as Qt made it.
    if (previous == this || previous == nullptr) {
        return;
    }
    for (TableRowView* row : rows) {
        // Every Tab-focusable control of every row is chained after the one before, rows taken top
        // to bottom.
        for (QWidget* control : row->findChildren<QWidget*>()) {
            if ((control->focusPolicy() & Qt::TabFocus) != 0) {
                QWidget::setTabOrder(previous, control);
                previous = control;
            }
        }
    }
}

// Out-of-range indexes are skipped. Rows keep their widgets and the selection; only the cells are
// replaced.
void TableView::reloadData(const std::vector<int>& indexes) {
    for (const int index : indexes) {
        if (index >= 0 && index < numberOfRows()) {
            placeCell(index);
        }
    }
}

void TableView::placeCell(int row) {
    QWidget* cell = delegate != nullptr ? delegate->viewFor(this, row) : nullptr;
    TableRowView* rowView = rows[static_cast<std::size_t>(row)];
    rowView->setCellView(cell);
    // The row takes its cell's accessible name, and the table repeats it while that row is
    // selected.
    rowView->setAccessibleName(cell != nullptr ? cell->accessibleName() : QString());
    if (row == selected) {
        setAccessibleName(rowView->accessibleName());
    }
}

TableRowView* TableView::rowView(int row) const {
    return row >= 0 && row < numberOfRows() ? rows[static_cast<std::size_t>(row)] : nullptr;
}

QWidget* TableView::cellView(int row) const {
    const TableRowView* view = rowView(row);
    return view != nullptr ? view->cellView() : nullptr;
}

void TableView::selectRow(int row) {
    // Any out-of-range index, including -1, clears the selection.
    selected = row >= 0 && row < numberOfRows() ? row : -1;
    for (int index = 0; index < numberOfRows(); ++index) {
        rows[static_cast<std::size_t>(index)]->setSelected(index == selected);
    }
    if (TableRowView* shown = rowView(selected)) {
        setAccessibleName(shown->accessibleName());
    }
    placeFocusRing();
}

bool TableView::clickRow(int row) {
    if (row < 0 || row >= numberOfRows()) {
        return false;
    }
    // The delegate may refuse a row; the selection then stays as it was.
    if (delegate != nullptr && !delegate->shouldSelectRow(this, row)) {
        return false;
    }
    selectRow(row);
    return true;
}

void TableView::keyPressEvent(QKeyEvent* event) {
    const int last = numberOfRows() - 1;
    int row = -1;
    switch (event->key()) {
    case Qt::Key_Up:
        // With nothing selected, Up gives row 0. At either end the row is unchanged and the check
        // below does nothing. With no rows, clickRow rejects whatever index results.
        row = std::max(selected - 1, 0);
        break;
    case Qt::Key_Down:
        row = std::min(selected + 1, last);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = last;
        break;
    default:
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // A row the delegate refuses is not skipped over: the key simply does nothing.
    if (row >= 0 && row != selected && clickRow(row)) {
        // A zero margin scrolls just far enough to bring the chosen row into view.
        ensureWidgetVisible(rowView(row), 0, 0);
    }
}

void TableView::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    // Gaining or losing focus can change whether showsFocusRing holds, so the ring is placed
    // again.
    placeFocusRing();
}

void TableView::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    placeFocusRing();
}

bool TableView::eventFilter(QObject* watched, QEvent* event) {
    // Only moves and resizes of the selected row matter here; the event is passed on and never
    // consumed.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched == rowView(selected)) {
        placeFocusRing();
    }
    return QScrollArea::eventFilter(watched, event);
}

void TableView::placeFocusRing() {
    const TableRowView* shown = rowView(selected);
    if (shown == nullptr || !Plinthkit::showsFocusRing(this)) {
        focusRing->hide();
        return;
    }
    // The ring rectangle is in the row's coordinates; shifting it by the row's position puts it in
    // Content's, where the ring lives.
    focusRing->setGeometry(shown->focusRingRect().translated(shown->pos()));
    // raise keeps the ring above rows created after it, which would otherwise cover it.
    focusRing->raise();
    focusRing->show();
    focusRing->update();
}

void TableView::setGridStyle(GridStyle style) {
    grid = style;
    content->update();
}

void TableView::setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle style) {
    highlightStyle = style;
    // Existing rows take the new style at once; rows made later get it in reloadData.
    for (TableRowView* row : rows) {
        row->setSelectionHighlightStyle(style);
    }
}

void TableView::drawGrid(QPainter& painter, const QRect& clip) {
    if (grid == GridStyle::none) {
        return;
    }
    painter.setPen(palette().color(QPalette::Mid));
    for (const TableRowView* row : rows) {
        // One line along each row's bottom edge, in Content's coordinates, drawn only when it
        // falls inside the area being repainted.
        const int y = row->geometry().bottom();
        if (y >= clip.top() && y <= clip.bottom()) {
            painter.drawLine(clip.left(), y, clip.right(), y);
        }
    }
}

} // namespace Nolvane
