#pragma once

#include <QMainWindow>

namespace NvKit {

// The main window that the program's own derives from. Once its layout has loaded, when it is first
// shown, it takes the program's display name as its title, and the size its layout was drawn at as far as
// its screen has room for it (ScreenFit.h), placed within the screen.
class HomeMainWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit HomeMainWindowController(QWidget* parent = nullptr);

    // Titles the window with the program's display name; an empty name leaves the title as it is.
    virtual void initTitle();

protected:
    // Runs once, before the window first appears, after a subclass has set up its layout.
    virtual void windowDidLoad();
    void showEvent(QShowEvent* event) override;

private:
    bool loaded = false;
};

} // namespace NvKit
