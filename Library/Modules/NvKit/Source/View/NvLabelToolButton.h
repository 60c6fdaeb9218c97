#pragma once

#include <QPushButton>

namespace NvKit {

// A text button in a grey frame (the firmware page's download button).
class NvLabelToolButton : public QPushButton {
    Q_OBJECT
public:
    explicit NvLabelToolButton(QWidget* parent = nullptr);

private:
    void commentInit();
};

} // namespace NvKit
