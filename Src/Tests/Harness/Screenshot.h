#pragma once

// A saved picture of a window, with the screen area it shows, and what a test asks of it: whether a widget
// (by its screen rectangle) is drawn in it, how much of an area has a colour, whether an area is left
// empty. Areas are in the screen's logical pixels; on a scaled screen the picture has more pixels than
// that, and each area is scaled to them.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

namespace Harness {

class Screenshot {
public:
    Screenshot(const QString& file, QRect screenArea);

    bool isNull() const { return image.isNull(); }
    QString file() const { return path; }

    // The share (0 to 1) of the area's pixels that have exactly this colour.
    double shareOf(QRect screenRect, QColor color) const;
    // The area's most common colour.
    QColor background(QRect screenRect) const;
    // The share of the area's pixels that differ clearly from its most common colour: text, lines, pictures.
    double ink(QRect screenRect) const;
    // Whether the whole rectangle lies in the picture.
    bool holds(QRect screenRect) const;
    // Whether both show the same pixels of the same area.
    bool samePixels(const Screenshot& other) const { return area == other.area && image == other.image; }

private:
    QRect local(QRect screenRect) const;

    QString path;
    QImage image;
    QRect area;
};

} // namespace Harness
