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
// titles it with the program's name when it first appears. Its first frame shows the header, the side
// menu and the selected page; the other entries' pages are made right after that frame is painted.
class HomeMainWindowController : public NvKit::HomeMainWindowController {
    Q_OBJECT
public:
    explicit HomeMainWindowController(QWidget* parent = nullptr);
    ~HomeMainWindowController() override;

    HomeMainViewController* mainViewController() const;
    // The "Help" menu, while the menu bar has it.
    QMenu* helpMenu() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Opens the help page in a window of its own (on the main window's screen, as large as it has room for;
    // Escape or the close keys close it), or brings the open one to the front.
    void showHelp();

    std::unique_ptr<Ui::HomeMainWindowController> ui;
    // The help page's window while it is open.
    QPointer<QWidget> helpWindow;
    // Whether the pages of the entries not on show are still waiting for the first frame.
    bool pagesDeferred = false;
};

} // namespace Nolvane
