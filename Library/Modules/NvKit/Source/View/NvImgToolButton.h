#pragma once

// The picture editor's tool button: an image with an optional title under it, in a light rounded frame.
// Disabled, it shows its disabled image (none unless one was set); enabled again, it shows the image it
// showed before it was disabled. A title of "Button" (what a new button in a layout says) or no title
// shows the image alone. With the keyboard focus it shows a ring inside its frame.

#include <QIcon>
#include <QToolButton>

namespace NvKit {

class NvImgToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit NvImgToolButton(QWidget* parent = nullptr);

    QIcon normalImage() const { return normal; }
    void setNormalImage(const QIcon& image) { normal = image; }
    QIcon disableImage() const { return disabled; }
    void setDisableImage(const QIcon& image) { disabled = image; }

    QString title() const { return text(); }
    void setTitle(const QString& title);
    // Layouts set the title as the button's text; both go through the title rule.
    void setText(const QString& text) { setTitle(text); }

    // Shows the normal image when enabled, the disabled one otherwise.
    void changeState();

protected:
    // Enabling and disabling, the button's own or its parent's, arrive here once the state has changed.
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void commentInit();

    QIcon normal;
    QIcon disabled;
};

} // namespace NvKit
