#pragma once

// The main window's content: the header bar with the current device's label over the side menu, the pages
// and the log.
//
// The label reads the current device's model name with one blank on each side while a device is connected
// (" -- " in its place when the registry has none at that moment), and " Unknow " otherwise. It follows
// every connected-state change that carries a boolean "state", and each finished firmware download.

#include <QWidget>
#include <memory>

namespace Ui {
class HomeMainViewController;
}

class QLabel;

namespace Nolvane {

class MainHeaderBar;
class HomeMainMenuController;
class HomeMainContentController;
class LogViewController;

class HomeMainViewController : public QWidget {
    Q_OBJECT
public:
    explicit HomeMainViewController(QWidget* parent = nullptr);
    ~HomeMainViewController() override;

    void updateCurrentDeviceLabel(bool connected);

    MainHeaderBar* headerToolBar() const;
    QLabel* currentDeviceLabel() const;
    HomeMainMenuController* menuController() const;
    HomeMainContentController* contentController() const;
    LogViewController* logController() const;

private:
    std::unique_ptr<Ui::HomeMainViewController> ui;
};

} // namespace Nolvane
