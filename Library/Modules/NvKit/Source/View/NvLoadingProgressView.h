#pragma once

// The busy overlay laid over a whole page while a device is read or written: it dims the page under a
// light veil, shows a busy indicator with a caption below it, and takes every click and key meant for the
// page. One overlay serves any number of runs: show it over a page, dismiss it, show it again.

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
    // Takes the overlay off its host again.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    std::unique_ptr<Ui::NvLoadingProgressView> ui;
    QWidget* host = nullptr;
};

} // namespace NvKit
