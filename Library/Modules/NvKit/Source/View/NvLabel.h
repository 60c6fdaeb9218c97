#pragma once

#include <QLabel>

namespace NvKit {

// A plain read-only text: no frame, no background of its own.
class NvLabel : public QLabel {
    Q_OBJECT
public:
    explicit NvLabel(QWidget* parent = nullptr);
};

} // namespace NvKit
