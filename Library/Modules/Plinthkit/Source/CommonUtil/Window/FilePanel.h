#pragma once

// Every open and save panel of the program goes through showFilePanel: a window-modal file dialog,
// opened without a loop of its own, so the call returns at once and the handler runs when the user
// chooses a file or cancels.
//
// The seam: showFilePanel hands the panel to the current FilePanelPresenter, the file dialog unless a
// test installed another one (the file-panel responder of the window test support), so tests answer
// panels with a path or a cancel without a real dialog.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace Plinthkit {

struct FilePanel {
    enum class Kind { open, save };

    Kind kind = Kind::open;
    QString title;
    QString message;
    // Extensions without the dot ("bmp", "vrl"); the panel offers only such files. Empty: any file.
    QStringList allowedExtensions;
    // The name a save panel suggests; a name without an allowed extension gets the first one.
    QString suggestedName;
};

// What the user chose: `accepted` when the panel was confirmed, with the chosen file's path (an open panel
// chooses one file). A cancelled panel has no path.
struct FilePanelResult {
    bool accepted = false;
    QString path;
};

using FilePanelHandler = std::function<void(const FilePanelResult&)>;

class FilePanelPresenter {
public:
    virtual ~FilePanelPresenter() = default;

    // Shows `panel` as a sheet of `window` (shown, never null) and returns at once; runs `handler` once,
    // when the panel closes.
    virtual void present(QWidget* window, const FilePanel& panel, FilePanelHandler handler) = 0;

    // The presenter in use: the file dialog unless a test installed another one.
    static FilePanelPresenter& current();
    // Installs `presenter` (not owned; null restores the file dialog). For tests.
    static void setCurrent(FilePanelPresenter* presenter);
};

// Shows a file panel as a sheet of the window of `view`. A view that is not in a shown window gets
// nothing (a debug line says so) and the handler never runs.
void showFilePanel(const QWidget* view, const FilePanel& panel, FilePanelHandler handler);

} // namespace Plinthkit
