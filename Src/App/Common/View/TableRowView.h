#pragma once

#include <QWidget>

namespace Nolvane {

// One row of a TableView: it holds the row's cell view and draws the row's background and, while the row
// is selected, its selection. Subclasses draw rows of their own kind.
class TableRowView : public QWidget {
    Q_OBJECT
public:
    enum class SelectionHighlightStyle { none, regular };

    explicit TableRowView(QWidget* parent = nullptr);

    bool isSelected() const { return selected; }
    void setSelected(bool selected);
    SelectionHighlightStyle selectionHighlightStyle() const { return highlightStyle; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style);

    // The cell view (column 0), placed over the whole row; the row takes it over. Null removes it.
    void setCellView(QWidget* cell);
    QWidget* cellView() const { return cell; }

    // Where the table's focus ring goes round the row while it is selected: the whole row by default.
    virtual QRect focusRingRect() const { return rect(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    // Both draw in the row's own bounds. The row draws nothing under its cell by default, and the selection
    // (unless its highlight style is none) in the palette's highlight colour.
    virtual void drawBackground(QPainter& painter, const QRect& rect);
    virtual void drawSelection(QPainter& painter, const QRect& rect);

private:
    bool selected = false;
    SelectionHighlightStyle highlightStyle = SelectionHighlightStyle::regular;
    QWidget* cell = nullptr;
};

} // namespace Nolvane
