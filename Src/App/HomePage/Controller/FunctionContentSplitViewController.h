#pragma once

#include <QSplitter>

namespace Nolvane {

// The page host above the log. Placed by the main window's layout; no behaviour of its own.
class FunctionContentSplitViewController : public QSplitter {
    Q_OBJECT
public:
    explicit FunctionContentSplitViewController(QWidget* parent = nullptr);
};

} // namespace Nolvane
