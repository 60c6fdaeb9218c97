#include "App/Common/View/TableView.h"

#include "NvKit/Source/AppDelegate/InstallationFault.h"
#include "NvKit/Source/Utils/ResourcesUtils/Storyboard.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace Nolvane {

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

TableView::TableView(QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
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
}

void TableView::registerNib(const QString& nibName, const QString& identifier) {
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
    const int count = dataSource != nullptr ? std::max(0, dataSource->numberOfRows(this)) : 0;
    for (int index = 0; index < count; ++index) {
        TableRowView* row = delegate != nullptr ? delegate->rowViewFor(this, index) : nullptr;
        if (row == nullptr) {
            row = new TableRowView;
        }
        row->setParent(content);
        row->setSelectionHighlightStyle(highlightStyle);
        row->setFixedHeight(delegate != nullptr ? delegate->heightOfRow(this, index) : 24);
        connect(row, &TableRowView::clicked, this, [this, row] {
            const auto found = std::find(rows.begin(), rows.end(), row);
            if (found != rows.end()) {
                clickRow(static_cast<int>(found - rows.begin()));
            }
        });
        rowsLayout->insertWidget(index, row);
        rows.push_back(row);
        placeCell(index);
        row->show();
    }
    if (selected >= count) {
        selected = -1;
    }
    selectRow(selected);
    content->update();
}

void TableView::reloadData(const std::vector<int>& indexes) {
    for (const int index : indexes) {
        if (index >= 0 && index < numberOfRows()) {
            placeCell(index);
        }
    }
}

void TableView::placeCell(int row) {
    QWidget* cell = delegate != nullptr ? delegate->viewFor(this, row) : nullptr;
    rows[static_cast<std::size_t>(row)]->setCellView(cell);
}

TableRowView* TableView::rowView(int row) const {
    return row >= 0 && row < numberOfRows() ? rows[static_cast<std::size_t>(row)] : nullptr;
}

QWidget* TableView::cellView(int row) const {
    const TableRowView* view = rowView(row);
    return view != nullptr ? view->cellView() : nullptr;
}

void TableView::selectRow(int row) {
    selected = row >= 0 && row < numberOfRows() ? row : -1;
    for (int index = 0; index < numberOfRows(); ++index) {
        rows[static_cast<std::size_t>(index)]->setSelected(index == selected);
    }
}

bool TableView::clickRow(int row) {
    if (row < 0 || row >= numberOfRows()) {
        return false;
    }
    if (delegate != nullptr && !delegate->shouldSelectRow(this, row)) {
        return false;
    }
    selectRow(row);
    return true;
}

void TableView::setGridStyle(GridStyle style) {
    grid = style;
    content->update();
}

void TableView::setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle style) {
    highlightStyle = style;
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
        const int y = row->geometry().bottom();
        if (y >= clip.top() && y <= clip.bottom()) {
            painter.drawLine(clip.left(), y, clip.right(), y);
        }
    }
}

} // namespace Nolvane
