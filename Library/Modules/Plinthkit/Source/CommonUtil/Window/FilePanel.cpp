/*
 * Shows open and save panels as window-modal Qt file dialogs through a replaceable presenter.
 * showFilePanel finds the shown window of the view and hands the panel to
 * FilePanelPresenter::current(), which is the built-in dialog presenter unless setCurrent
 * installed another. That presenter sets up a non-native QFileDialog from the panel, adds the
 * message, fits the dialog to the screen and opens it without a loop of its own. The dialog
 * deletes itself on close, and its finished signal turns the result code and first selected file
 * into a FilePanelResult for the handler.
 */
#include "Plinthkit/Source/CommonUtil/Window/FilePanel.h"

#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "Plinthkit/Source/CommonUtil/Window/ProgramExit.h"
#include "Plinthkit/Source/CommonUtil/Window/ScreenFit.h"

#include <QDebug>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <atomic>

namespace Plinthkit {

namespace {

// Joins the extensions into one space-separated glob filter: {"bmp", "vrl"} gives "*.bmp *.vrl".
QString nameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    return patterns.join(QLatin1Char(' '));
}

class FileDialogPresenter : public FilePanelPresenter {
public:
    void present(QWidget* window, const FilePanel& panel, FilePanelHandler handler) override {
        auto* dialog = new QFileDialog(window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Qt's own dialog on every desktop: the message needs a place in it, and it behaves the same as a
        // sheet everywhere.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setWindowTitle(panel.title);
        if (!panel.allowedExtensions.isEmpty()) {
            dialog->setNameFilter(nameFilter(panel.allowedExtensions));
        }
        if (panel.kind == FilePanel::Kind::save) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setFileMode(QFileDialog::AnyFile);
            if (!panel.allowedExtensions.isEmpty()) {
                // The dialog appends this suffix to a typed name that has none, so with {"bmp",
                // "vrl"} the name "scan" becomes "scan.bmp".
                dialog->setDefaultSuffix(panel.allowedExtensions.first());
            }
            dialog->selectFile(panel.suggestedName);
        } else {
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialog->setFileMode(QFileDialog::ExistingFile);
        }
        if (!panel.message.isEmpty()) {
            // The message goes in a new row at the bottom of the dialog's grid, spanning all its
            // columns; when the layout is not a grid, the message is not shown.
            if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
                auto* label = new QLabel(panel.message, dialog);
                label->setObjectName(QStringLiteral("filePanelMessage"));
                label->setWordWrap(true);
                grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, handler = std::move(handler)](int code) {
                             // ProgramExit::quit closes open dialogs with Rejected after setting
                             // its quitting flag, so a panel closed that way never reaches its
                             // handler.
                             if (!handler || ProgramExit::isQuitting()) {
                                 return;
                             }
                             FilePanelResult result;
                             result.accepted = code == QDialog::Accepted;
                             if (result.accepted) {
                                 result.path = dialog->selectedFiles().value(0);
                             }
                             handler(result);
                         });
        // No larger than the screen, also a small or scaled one, frame and all; Qt places it over the window
        // then.
        dialog->resize(sizeOnScreen(dialog, dialog->size()));
        keepOnScreen(dialog);
        dialog->open();
    }
};

FileDialogPresenter fileDialog;
// Null selects fileDialog; setCurrent does not take ownership of what it stores here.
std::atomic<FilePanelPresenter*> installed{nullptr};

} // namespace

FilePanelPresenter& FilePanelPresenter::current() {
    FilePanelPresenter* presenter = installed.load();
    return presenter != nullptr ? *presenter : fileDialog;
}

void FilePanelPresenter::setCurrent(FilePanelPresenter* presenter) {
    installed.store(presenter);
}

void showFilePanel(const QWidget* view, const FilePanel& panel, FilePanelHandler handler) {
    QWidget* window = shownWindow(view);
    if (window == nullptr) {
        qDebug().noquote() << "showFilePanel: the view is in no shown window; not shown:" << panel.title;
        return;
    }
    FilePanelPresenter::current().present(window, panel, std::move(handler));
}

} // namespace Plinthkit
