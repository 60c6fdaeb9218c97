#pragma once

#include <QPushButton>

namespace NvKit {

// A text button in a grey frame (the firmware page's download button). With the keyboard focus it shows
// a ring inside its frame.
class NvLabelToolButton : public QPushButton {
    Q_OBJECT
public:
    explicit NvLabelToolButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commentInit();
};

} // namespace NvKit
