#pragma once

// The progress sheet shown while a device is written: a bar, a state text ("Processing..." until the
// progress reaches exactly the bar's maximum of 100, then "Successed") and the percent ("%.0f%%"). Its
// caller makes it from the storyboard for each operation, opens it as a sheet with open(), sets the
// progress on the main thread, and closes it (accept()) when the operation has ended. The user cannot
// close it: neither Escape nor the window's close button does.

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;

namespace Ui {
class ProgressViewController;
}

namespace NvKit {

class ProgressViewController : public QDialog {
    Q_OBJECT
public:
    explicit ProgressViewController(QWidget* parent = nullptr);
    ~ProgressViewController() override;

    // In percent, 0 at first. Every assignment moves the bar and sets the state and percent texts.
    double progress() const { return value; }
    void setProgress(double progress);

    // Whether the percent text is visible (true at first); the customisation page's write hides it.
    bool showProgress() const { return percentShown; }
    void setShowProgress(bool show);

    QProgressBar* progressBar() const;
    // Callers may write their own texts into the state label.
    QLabel* stateLabel() const;
    QLabel* progressLabel() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::ProgressViewController> ui;
    double value = 0;
    bool percentShown = true;
};

} // namespace NvKit
