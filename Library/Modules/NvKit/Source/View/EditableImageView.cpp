/*
 * Keeps an edited copy of a picture and draws it as a grid of black and white cells at the pen's
 * pitch, where mouse events paint cells through setImageColor, which repaints only that cell's
 * square. A view point becomes a cell point through imagePoint, which divides by the pitch, and
 * cellOf turns that into a column and row. isValid checks the result against the picture size
 * before any read or write. paintEvent walks only the cells that the dirty rectangle overlaps,
 * bounded by both the display size and the picture, and fills the dark ones; the draging flag, set
 * by left-button moves, tells the next left release whether to toggle a cell.
 */
#include "NvKit/Source/View/EditableImageView.h"

#include "NvKit/Source/Model/Customize/NvCvImage.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/View/EditableImageViewDelegate.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

namespace NvKit {

namespace {

const QColor black(0, 0, 0, 255);
const QColor white(255, 255, 255, 255);

// The cell an index range ends before: a cell that an update covers only in part is drawn too.
int endOfRange(int end, int pitch) {
    // Rounds the division up: with end 17 and pitch 8 it gives 2 + 1 = 3, so cells 0 to 2 are
    // drawn, while end 16 gives 2.
    return end / pitch + (end % pitch != 0 ? 1 : 0);
}

// A cell coordinate of a cell point; INT_MIN (never valid) for a point no cell can hold.
int cellCoordinate(double imageCoordinate) {
    // Cell point 1.0 gives ceil 1 - 1 = column 0, 1.25 gives column 1, and 0.0 gives -1; a NaN, an
    // infinity or a value past INT_MAX fails before the conversion, and INT_MIN then fails
    // isValid's test for at least 0.
    const double cell = std::ceil(imageCoordinate) - 1;
    if (!std::isfinite(cell) || cell < 0 || cell > INT_MAX) {
        return INT_MIN;
    }
    return static_cast<int>(cell);
}

} // namespace

EditableImageView::EditableImageView(QWidget* parent)
    : QWidget(parent) {
    // Pointer moves without a button are reported too.
    setMouseTracking(true);
    // The strips between the cells are white.
    QPalette strips = palette();
    strips.setColor(QPalette::Window, white);
    setPalette(strips);
    // The palette's white is filled in under every paint, which paintEvent relies on to leave
    // white cells undrawn.
    setAutoFillBackground(true);
}

void EditableImageView::setCvImage(const std::shared_ptr<NvCvImage>& image) {
    // A null image leaves the view without a picture, and later edits work on the copy that copy()
    // returns; the whole view is scheduled for repainting.
    picture = image ? image->copy() : nullptr;
    update();
}

void EditableImageView::setPen(PixelDrawPen pen) {
    drawPen = pen;
    update();
}

void EditableImageView::setDisplaySize(QSize size) {
    display = size;
    update();
}

// Without a picture there is nothing to whiten and no repaint.
void EditableImageView::clear() {
    if (!picture) {
        return;
    }
    const QSize size = picture->size();
    for (int row = 0; row < size.height(); ++row) {
        for (int column = 0; column < size.width(); ++column) {
            picture->setPixelColorAt(QPointF(column, row), white);
        }
    }
    update();
}

QPointF EditableImageView::imagePoint(QPointF point) const {
    // View point (20, 5) at pitch 8 gives cell point (2.5, 0.625), which cellOf turns into column
    // 2, row 0.
    return QPointF(point.x() / drawPen.pitchX(), point.y() / drawPen.pitchY());
}

QPoint EditableImageView::cellOf(QPointF imagePoint) {
    return QPoint(cellCoordinate(imagePoint.x()), cellCoordinate(imagePoint.y()));
}

bool EditableImageView::isValid(QPoint cell) const {
    if (!picture) {
        return false;
    }
    const QSize size = picture->size();
    // Each failed cellCoordinate yields INT_MIN, which the tests for at least 0 reject.
    return cell.x() >= 0 && cell.y() >= 0 && cell.x() < size.width() && cell.y() < size.height();
}

std::optional<QColor> EditableImageView::getImageColor(QPointF imagePoint) const {
    const QPoint cell = cellOf(imagePoint);
    if (!isValid(cell)) {
        return std::nullopt;
    }
    return picture->getPixelColorAt(cell);
}

void EditableImageView::setImageColor(QPointF imagePoint, const QColor& color) {
    const QPoint cell = cellOf(imagePoint);
    if (!isValid(cell)) {
        return;
    }
    picture->setPixelColorAt(cell, color);
    const int pitchX = drawPen.pitchX();
    const int pitchY = drawPen.pitchY();
    // Repaints that cell's pitch square only: cell (2, 0) at pitch 8 gives the rectangle (16, 0,
    // 8, 8).
    update(cell.x() * pitchX, cell.y() * pitchY, pitchX, pitchY);
}

void EditableImageView::revertImage(QPointF imagePoint) {
    const auto color = getImageColor(imagePoint);
    if (!color) {
        return;
    }
    // A dark cell turns white and any other turns black; a point outside the picture changes
    // nothing.
    setImageColor(imagePoint, ImageDrawUtils::isDark(*color) ? white : black);
}

void EditableImageView::tellDelegate(QPointF point, QPointF imagePoint) const {
    if (observer != nullptr) {
        observer->editableImageViewMouseMoved(point, imagePoint);
    }
}

void EditableImageView::paintEvent(QPaintEvent* event) {
    // The white background alone shows when there is no picture or no display size.
    if (!picture || display.isEmpty()) {
        return;
    }
    const int pitchX = drawPen.pitchX();
    const int pitchY = drawPen.pitchY();
    const QRect dirty = event->rect();
    // Dirty left 10 and width 20 at pitch 8 give columns 1 up to endOfRange(30, 8) = 4, which is
    // cut to the display width.
    const int firstColumn = std::max(0, dirty.left() / pitchX);
    const int endColumn = std::min(endOfRange(dirty.left() + dirty.width(), pitchX), display.width());
    const int firstRow = std::max(0, dirty.top() / pitchY);
    const int endRow = std::min(endOfRange(dirty.top() + dirty.height(), pitchY), display.height());
    const QSize pictureSize = picture->size();
    // Cells are drawn at the pen's size, truncated to whole pixels, from each pitch corner; any
    // room left inside the pitch stays white.
    const int cellWidth = static_cast<int>(drawPen.size.width());
    const int cellHeight = static_cast<int>(drawPen.size.height());

    // The view's own white ground is already under the update: the white cells are there, and the dark
    // ones go in one call.
    QList<QRect> dark;
    // Rows and columns are also bounded by the picture, since the display may be larger than it.
    for (int row = firstRow; row < endRow && row < pictureSize.height(); ++row) {
        for (int column = firstColumn; column < endColumn && column < pictureSize.width(); ++column) {
            if (ImageDrawUtils::isDark(picture->getPixelColorAt(QPointF(column, row)))) {
                dark << QRect(column * pitchX, row * pitchY, cellWidth, cellHeight);
            }
        }
    }
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black);
    painter.drawRects(dark);
}

void EditableImageView::mousePressEvent(QMouseEvent* event) {
    // Nothing happens on a press; taking it keeps the drag that follows with this view.
    event->accept();
}

void EditableImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    const QPointF cellPoint = imagePoint(point);
    // With both buttons held the left button wins and paints black.
    if (event->buttons() & Qt::LeftButton) {
        setImageColor(cellPoint, black);
        // Set even when the cell lies outside the picture, so the release that ends any left drag
        // never toggles.
        draging = true;
        tellDelegate(point, cellPoint);
    } else if (event->buttons() & Qt::RightButton) {
        setImageColor(cellPoint, white);
        tellDelegate(point, cellPoint);
    } else if (point.x() >= 0 && point.y() >= 0 && point.x() <= width() && point.y() <= height()) {
        tellDelegate(point, cellPoint);
    }
}

void EditableImageView::mouseReleaseEvent(QMouseEvent* event) {
    // button() is the button that was released, not the ones still held.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (draging) {
        draging = false;
        return;
    }
    // Only a left click without a drag gets here; it toggles the cell under the release point.
    revertImage(imagePoint(event->position()));
}

} // namespace NvKit
