/*
 * Maps each logical screen rectangle to the picture's own pixels with local, clipped to the image,
 * and then counts over the RGB32 scan lines. background, shareOf and ink all share that mapping,
 * and ink builds on background. Colours are compared on red, green and blue only.
 */
#include "Screenshot.h"

#include <map>

namespace Harness {

// The image is converted to RGB32 once, so every scan line can be read as QRgb values. A file that
// cannot be read leaves the image null.
Screenshot::Screenshot(const QString& file, QRect screenArea)
    : path(file)
    , image(QImage(file).convertToFormat(QImage::Format_RGB32))
    , area(screenArea) {}

QRect Screenshot::local(QRect screenRect) const {
    // On a scaled screen the picture holds more pixels than the logical area it shows.
    const QRect logical = screenRect.translated(-area.topLeft());
    // An empty area has no size to scale by, so it is taken as one to one.
    if (area.isEmpty() || image.size() == area.size()) {
        return logical.intersected(image.rect());
    }
    // Example: a 100x50 area at (200,100) saved as a 200x100 picture scales by 2, so
    // (250,100,50,50) becomes (100,0,100,100).
    const double x = double(image.width()) / area.width();
    const double y = double(image.height()) / area.height();
    const QRect scaled(qRound(logical.x() * x), qRound(logical.y() * y), qRound(logical.width() * x),
                       qRound(logical.height() * y));
    return scaled.intersected(image.rect());
}

bool Screenshot::holds(QRect screenRect) const {
    return area.contains(screenRect);
}

double Screenshot::shareOf(QRect screenRect, QColor color) const {
    const QRect inside = local(screenRect);
    if (inside.isEmpty()) {
        return 0;
    }
    const QRgb wanted = color.rgb();
    qint64 count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Alpha is forced to full on both sides, so only the colour decides.
            count += (line[x] | 0xFF000000u) == (wanted | 0xFF000000u) ? 1 : 0;
        }
    }
    return double(count) / (double(inside.width()) * inside.height());
}

QColor Screenshot::background(QRect screenRect) const {
    const QRect inside = local(screenRect);
    std::map<QRgb, qint64> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[line[x] | 0xFF000000u];
        }
    }
    QRgb most = 0;
    qint64 best = -1;
    for (const auto& [color, count] : counts) {
        // The strict comparison keeps the first of equal counts, and the map runs in ascending
        // QRgb order, so a tie goes to the lowest value.
        if (count > best) {
            most = color;
            best = count;
        }
    }
    return QColor::fromRgb(most);
}

double Screenshot::ink(QRect screenRect) const {
    const QRect inside = local(screenRect);
    if (inside.isEmpty()) {
        return 0;
    }
    const QColor ground = background(screenRect);
    qint64 count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int difference = std::abs(qRed(line[x]) - ground.red()) +
                                   std::abs(qGreen(line[x]) - ground.green()) +
                                   std::abs(qBlue(line[x]) - ground.blue());
            // A sum of channel differences above 96 counts as ink. #263649 on #243447 differs by 6
            // and does not count; white on it differs by 606 and does.
            count += difference > 96 ? 1 : 0;
        }
    }
    return double(count) / (double(inside.width()) * inside.height());
}

} // namespace Harness
