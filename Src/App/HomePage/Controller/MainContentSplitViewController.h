#pragma once

#include <QSplitter>

namespace Nolvane {

// The side menu beside the pages. Placed by the main window's layout; no behaviour of its own.
class MainContentSplitViewController : public QSplitter {
    Q_OBJECT
public:
    explicit MainContentSplitViewController(QWidget* parent = nullptr);
};

} // namespace Nolvane
