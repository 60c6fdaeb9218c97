#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace NvKit {

// One pixel of a picture as ImageUtils::pixelData gives it: its red, green, blue and alpha on the 0 to 255
// scale, and where it lies (row from the top, column from the left).
struct Pixel {
    Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, int row, int col);

    // The colour of the four components (each divided by 255).
    QColor color() const;
    // Takes the four components of `color`, on the 0 to 255 scale.
    void setColor(const QColor& color);

    // "RGBA(r, g, b, a)", each component as a decimal number with at least one digit after the point
    // ("RGBA(255.0, 0.0, 127.5, 255.0)").
    QString description() const;

    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    int row = 0;
    int col = 0;
};

} // namespace NvKit
