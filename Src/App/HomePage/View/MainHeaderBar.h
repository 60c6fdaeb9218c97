#pragma once

#include <QWidget>

namespace Nolvane {

// The bar at the top of the main window, layer-backed in the configured "header_background_color".
class MainHeaderBar : public QWidget {
    Q_OBJECT
public:
    explicit MainHeaderBar(QWidget* parent = nullptr);

    // Whether texts on the bar should be light: the bar's colour is dark.
    bool isDark() const;
};

} // namespace Nolvane
