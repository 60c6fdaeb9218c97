#pragma once

// The picture editor's grid: one cell per display pixel, drawn at the pen's pitch (8 points by default),
// which the user paints with the mouse.
//
// A point p of the view (origin at the top-left corner, y downward) becomes the cell point
// q = (p.x / pitchX, p.y / pitchY); its cell is column ceil(q.x) - 1 and row ceil(q.y) - 1, so a point on
// a cell's left or top edge belongs to the cell before it (x = 8 is column 0, x = 0 no column). A cell
// outside the picture is ignored.
//
// - Moving the pointer without a button tells the delegate where it is, while it is inside the view
//   (its right and bottom edges included).
// - A left-button drag paints the cell under each event black, a right-button drag white (cells between
//   two events stay as they are); both tell the delegate, wherever the pointer is.
// - Releasing the left button ends a drag; a release without a drag, a click, toggles the cell. Presses
//   and right-button releases do nothing.
//
// The view works on its own copy of every picture it is given. It draws the cells of the display it is
// shown for (none without a display size or a picture), only those that an update touches, and painting
// a cell updates only that cell's pitch square.

#include "NvKit/Source/Model/Customize/PixelDrawPen.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

namespace NvKit {

class EditableImageViewDelegate;
class NvCvImage;

class EditableImageView : public QWidget {
    Q_OBJECT
public:
    explicit EditableImageView(QWidget* parent = nullptr);

    // True from the first left-button drag event until the next left-button release.
    bool isDraging() const { return draging; }

    // The picture being edited, itself: changes to it show at the next update. Assigning stores a copy of
    // the picture (or none) and redraws the whole view.
    std::shared_ptr<NvCvImage> cvImage() const { return picture; }
    void setCvImage(const std::shared_ptr<NvCvImage>& image);

    EditableImageViewDelegate* delegate() const { return observer; }
    void setDelegate(EditableImageViewDelegate* delegate) { observer = delegate; }

    PixelDrawPen pen() const { return drawPen; }
    void setPen(PixelDrawPen pen);

    // The display whose pixels the grid shows, in pixels; cells past it are not drawn.
    QSize displaySize() const { return display; }
    void setDisplaySize(QSize size);

    // Whitens every pixel of the picture, also those the grid does not show.
    void clear();

    // The cell point of a point in view coordinates, and the cell (column, row) of a cell point.
    QPointF imagePoint(QPointF point) const;
    static QPoint cellOf(QPointF imagePoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isValid(QPoint cell) const;
    std::optional<QColor> getImageColor(QPointF imagePoint) const;
    void setImageColor(QPointF imagePoint, const QColor& color);
    void revertImage(QPointF imagePoint);
    void tellDelegate(QPointF point, QPointF imagePoint) const;

    bool draging = false;
    std::shared_ptr<NvCvImage> picture;
    EditableImageViewDelegate* observer = nullptr;
    PixelDrawPen drawPen;
    QSize display;
};

} // namespace NvKit
