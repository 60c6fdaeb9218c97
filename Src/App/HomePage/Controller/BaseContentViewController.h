#pragma once

#include <QWidget>

namespace Nolvane {

// The base of every page of the side menu; the page host shows one of them at a time. Each page is a
// scene of the storyboard "Content", registered under its identifier by the program at start.
class BaseContentViewController : public QWidget {
    Q_OBJECT
public:
    explicit BaseContentViewController(QWidget* parent = nullptr);
};

} // namespace Nolvane
