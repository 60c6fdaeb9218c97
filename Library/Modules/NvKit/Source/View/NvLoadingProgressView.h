#pragma once

// The busy overlay laid over a whole page while a device is read or written: it dims the page under a
// light veil, shows a busy indicator with a caption below it, and takes every click and key meant for the
// page, the keyboard focus with them. Dismissed, it gives the focus back to the control that had it when
// the overlay came (the one that started the work), or, when that control is gone, hidden or disabled by
// now, to the page's first control; a focus that the user has moved elsewhere meanwhile stays there. One
// overlay serves any number of runs: show it over a page, dismiss it, show it again.

#include <QPointer>
#include <QWidget>
#include <memory>

class QProgressBar;

namespace Ui {
class NvLoadingProgressView;
}

namespace NvKit {

class NvLabel;

class NvLoadingProgressView : public QWidget {
    Q_OBJECT
public:
    explicit NvLoadingProgressView(QWidget* parent = nullptr);
    ~NvLoadingProgressView() override;

    QProgressBar* loadingProgressIndicator() const;
    NvLabel* titleLabel() const;

    // The caption, "Processing, please wait a minute..." at first; a new one shows at once, also while
    // the overlay is up.
    QString title() const;
    void setTitle(const QString& title);

    // Lays the overlay over the whole of `host` (it becomes the host's child and follows its size) and
    // takes the keyboard focus.
    void show(QWidget* host);
    // Takes the overlay off its host again, and gives the focus back.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Where the focus goes back to: the control that had it, or the host's first control.
    QWidget* focusToReturn() const;

    std::unique_ptr<Ui::NvLoadingProgressView> ui;
    QWidget* host = nullptr;
    QPointer<QWidget> focusBefore;
};

} // namespace NvKit
