/*
 * Pixel keeps its components as floats on the 0 to 255 scale. color maps them to clamped 0 to 1
 * values, setColor maps them back, and description prints each one through decimal.
 */
#include "NvKit/Source/Utils/Pixel.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace NvKit {

namespace {

// The shortest text that reads back as the same number, with ".0" for a whole one.
QString decimal(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string written(text, end);
    // A text with no point, exponent, "inf" or "nan" is a whole number: 255 becomes "255.0", while
    // 127.5 stays as it is.
    if (written.find_first_of(".ein") == std::string::npos) {
        written += ".0";
    }
    return QString::fromStdString(written);
}

float component(float value) {
    // Clamping keeps fromRgbF in range: a component set to 300 gives 1.0.
    return std::clamp(value / 255.0f, 0.0f, 1.0f);
}

} // namespace

Pixel::Pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a, int row, int col)
    : r(r)
    , g(g)
    , b(b)
    , a(a)
    , row(row)
    , col(col) {}

QColor Pixel::color() const {
    return QColor::fromRgbF(component(r), component(g), component(b), component(a));
}

void Pixel::setColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    r = rgb.redF() * 255.0f;
    g = rgb.greenF() * 255.0f;
    b = rgb.blueF() * 255.0f;
    a = rgb.alphaF() * 255.0f;
}

QString Pixel::description() const {
    return QStringLiteral("RGBA(%1, %2, %3, %4)").arg(decimal(r), decimal(g), decimal(b), decimal(a));
}

} // namespace NvKit
