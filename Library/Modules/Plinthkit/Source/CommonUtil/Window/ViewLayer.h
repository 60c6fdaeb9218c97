#pragma once

// A background colour, a border and rounded corners for any widget, drawn by a layer that the widget gets
// when one of them is first set ("layer-backed"): the background under the widget's own drawing, the
// border over it, inside the widget's bounds. A page is its own view, so the same calls colour a page.

#include <QColor>
#include <QObject>
#include <optional>

class QWidget;

namespace Plinthkit {

class ViewLayer : public QObject {
    Q_OBJECT
public:
    // The layer of `view`; null when it has none.
    static ViewLayer* of(const QWidget* view);
    // The layer of `view`, made when it has none yet.
    static ViewLayer& ensure(QWidget* view);

    std::optional<QColor> backgroundColor() const { return background; }
    void setBackgroundColor(std::optional<QColor> color);
    std::optional<QColor> borderColor() const { return border; }
    void setBorderColor(std::optional<QColor> color);
    qreal borderWidth() const { return width; }
    void setBorderWidth(qreal borderWidth);
    qreal cornerRadius() const { return radius; }
    void setCornerRadius(qreal cornerRadius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ViewLayer(QWidget* view);
    void paintBackground(QWidget* view) const;
    void paintBorder(QWidget* view) const;
    void changed();

    std::optional<QColor> background;
    std::optional<QColor> border;
    qreal width = 0;
    qreal radius = 0;
};

// The view's layer background colour; none without a layer or a colour.
std::optional<QColor> backgroundColor(const QWidget* view);
// Makes the view layer-backed and sets its background colour (none clears it).
void setBackgroundColor(QWidget* view, std::optional<QColor> color);
// The view's layer border colour; none without a layer or a colour.
std::optional<QColor> borderColor(const QWidget* view);
// Makes the view layer-backed and sets its border colour (none clears it).
void setBorderColor(QWidget* view, std::optional<QColor> color);
// The view's layer border width; 0 without a layer.
qreal borderWidth(const QWidget* view);
// Makes the view layer-backed and sets its border width.
void setBorderWidth(QWidget* view, qreal width);

} // namespace Plinthkit
