#pragma once

// The picture editor sheet: one picture slot of a device as a grid of cells that the user paints
// (EditableImageView), with its tools.
// - Export writes the picture to a BMP file chosen in a save panel; Import replaces it by a BMP file read
//   as grey at the file's own size. A file that is no BMP, is damaged or claims a side over 1024 pixels
//   says "Image error!" and the picture stays as it was.
// - Clear whitens the whole picture; Default brings back the slot's picture.
// - Character mode (the check box) renders the typed text into the picture, replacing it, with the font
//   chosen in a font dialog, at a position that the position buttons move (tags 1000 to 1004).
// - OK stores a fresh picture of the edit into the slot, in black and white as the device will show it
//   (the encoder's own rule), tells the delegate which slot changed and closes the sheet; Cancel closes it
//   and the slot keeps its picture. Nothing is written to the device.
//
// The Display tab makes the sheet (scene "DisplaySetViewController") with itself as parent, sets
// imageIndex, device and delegate, and opens it with open(). The grid and the rendered text take their
// size from the sheet's own device. The sheet opens as large as the whole grid needs, or as its screen
// allows: the grid scrolls inside a sheet no larger than the screen. Main thread only.

#include "NvKit/Source/View/EditableImageViewDelegate.h"

#include <QDialog>
#include <QFont>
#include <QFontDialog>
#include <QPointF>
#include <QPointer>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace Ui {
class DisplaySetViewController;
}

namespace NvKit {

class DisplayItem;
class DisplaySetViewControllerDelegate;
class EditableImageView;
class NvIDevice;
class NvScrollView;
using NvIDevicePtr = std::shared_ptr<NvIDevice>;

class DisplaySetViewController : public QDialog, public EditableImageViewDelegate {
    Q_OBJECT
public:
    explicit DisplaySetViewController(QWidget* parent = nullptr);
    ~DisplaySetViewController() override;

    // The slot being edited: its position in the device's pictures(), 0 at first. Setting it, or the
    // device, titles the sheet with the slot's name and shows the slot's picture (a copy); a position
    // outside the list is no slot: no title, no picture. Setting the device also lays the sheet out for
    // its display.
    int imageIndex() const { return index; }
    void setImageIndex(int imageIndex);
    NvIDevicePtr device() const { return editedDevice; }
    void setDevice(NvIDevicePtr device);

    // Not owned; it must outlive the sheet (the Display tab is the sheet's parent).
    DisplaySetViewControllerDelegate* delegate() const { return observer; }
    void setDelegate(DisplaySetViewControllerDelegate* delegate) { observer = delegate; }

    // Where the rendered text is placed, in display pixels; y counts upward. (0, 0) at first, changed
    // only by the position buttons and not bounded: text that falls outside the display is cut off.
    QPointF charModePosition() const { return position; }

    EditableImageView* editingImageView() const;
    NvScrollView* editImageScrollView() const;
    QLabel* deviceSizeLabel() const;
    QLabel* positionLabel() const;
    QCheckBox* charModeCheckBox() const;
    QPlainTextEdit* charModeInputTextView() const;
    // The font dialog while it is open.
    QFontDialog* fontPanel() const { return fontDialog; }

    void editableImageViewMouseMoved(QPointF point, QPointF imagePoint) override;
    void setVisible(bool visible) override;

public slots:
    void exportButtonHandle();
    void importButtonHandle();
    void clearButtonHandle();
    void resetButtonHandle();
    void commitButtonHandle();
    void cancelButtonHandle();
    void charModeEnbleButtonHandle(bool on);
    // By the button's "tag": 1000 back to (0, 0), 1001 up, 1002 left, 1003 down, 1004 right, one pixel;
    // then the text is rendered. Any other tag does nothing.
    void charModePositionChangeButtonHandle(QAbstractButton* button);
    void fontChangeButtonHandle();
    // The text takes the family, style and size (as display pixels) of `font`; rendered in character mode.
    void fontChange(const QFont& font);

private:
    std::shared_ptr<DisplayItem> slot() const;
    void showSlot();
    void layoutForDevice();
    bool inCharMode();
    // Renders the text into the picture.
    void textChange();

    std::unique_ptr<Ui::DisplaySetViewController> ui;
    int index = 0;
    NvIDevicePtr editedDevice;
    DisplaySetViewControllerDelegate* observer = nullptr;
    QPointF position;
    QPointer<QFontDialog> fontDialog;
};

} // namespace NvKit
