#pragma once

#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class DisplayTableCellView;
}

class QLabel;
class QPushButton;

namespace NvKit {
class DisplayItem;
}

namespace Nolvane {

class DisplayTableCellViewDelegate;

// One picture slot of the Display tab: "01.Power on", the slot's picture at the display's own size in a
// frame of one pixel (on a scaled screen each of its pixels a square of whole screen pixels), and the
// buttons Edit and Default, which tell the delegate the row.
class DisplayTableCellView : public QWidget {
    Q_OBJECT
public:
    // The display size that rows take without a device.
    static constexpr QSize noDeviceDisplaySize{128, 32};

    explicit DisplayTableCellView(QWidget* parent = nullptr);
    ~DisplayTableCellView() override;

    // Fills the row `index` with the slot: its title ("%02d.%@" of the slot's number and name), its
    // picture (none when the slot has none) in a picture area of `displaySize` plus the frame.
    void config(const NvKit::DisplayItem& item, int index, QSize displaySize);

    // Not owned; it outlives the row (the tab owns its table).
    void setDelegate(DisplayTableCellViewDelegate* delegate) { observer = delegate; }
    DisplayTableCellViewDelegate* delegate() const { return observer; }
    // The row shown; none until config.
    std::optional<int> index() const { return row; }

    QLabel* titleLabel() const;
    QLabel* displayImageView() const;
    QPushButton* editButton() const;
    QPushButton* defaultButton() const;

public slots:
    void editButtonClick();
    void defaultButtonClick();

private:
    std::unique_ptr<Ui::DisplayTableCellView> ui;
    DisplayTableCellViewDelegate* observer = nullptr;
    std::optional<int> row;
};

} // namespace Nolvane
