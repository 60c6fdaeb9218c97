#pragma once

#include "NvKit/Source/Controller/HomeMainWindowController.h"

#include <QPointer>
#include <memory>

namespace Ui {
class HomeMainWindowController;
}

class QMenu;

namespace Nolvane {

class HomeMainViewController;

// The main window: its menu bar ("File", "Help") over the content of HomeMainViewController. The base
// titles it with the program's name when it first appears.
class HomeMainWindowController : public NvKit::HomeMainWindowController {
    Q_OBJECT
public:
    explicit HomeMainWindowController(QWidget* parent = nullptr);
    ~HomeMainWindowController() override;

    HomeMainViewController* mainViewController() const;
    // The "Help" menu, while the menu bar has it.
    QMenu* helpMenu() const;

private:
    // Opens the help page in a window of its own, or brings the open one to the front.
    void showHelp();

    std::unique_ptr<Ui::HomeMainWindowController> ui;
    // The help page's window while it is open.
    QPointer<QWidget> helpWindow;
};

} // namespace Nolvane
