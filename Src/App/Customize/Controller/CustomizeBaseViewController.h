#pragma once

#include <QWidget>

namespace Nolvane {

// The base of the customisation page's own tab pages: a page on white.
class CustomizeBaseViewController : public QWidget {
    Q_OBJECT
public:
    explicit CustomizeBaseViewController(QWidget* parent = nullptr);
};

} // namespace Nolvane
