/*
 * Runs the picture editor sheet. The constructor wires each button to its handler; setDevice and
 * setImageIndex pick the slot from the device's pictures and load its image into the editable
 * grid. Edits stay in the grid's image until OK, which converts it to one bit, stores it in the
 * slot, tells the delegate the index and accepts. In character mode, the text box's content is
 * rendered with its font at the current position into a new image that replaces the grid's, and
 * font or position changes render it again. File panels answer later and reach the sheet only
 * through a QPointer.
 */
#include "NvKit/Source/Controller/Customize/DisplaySetViewController.h"

#include "NvKit/Source/Controller/Customize/DisplaySetViewControllerDelegate.h"
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/View/EditableImageView.h"
#include "NvKit/Source/View/NvScrollView.h"
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "Plinthkit/Source/CommonUtil/Window/FilePanel.h"
#include "Plinthkit/Source/CommonUtil/Window/ScreenFit.h"
#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"
#include "ui_DisplaySetViewController.h"

#include <QFontDialog>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace NvKit {

namespace {

// The grid is at most this high; a taller display scrolls.
constexpr int maxScrollHeight = 500;
// Room beside the grid for the vertical scroll bar.
constexpr int scrollBarRoom = 20;

// Position button tags.
constexpr int positionOrigin = 1000;
constexpr int positionUp = 1001;
constexpr int positionLeft = 1002;
constexpr int positionDown = 1003;
constexpr int positionRight = 1004;

const QString bmpExtension = QStringLiteral("bmp");

// A display side in whole pixels; 0 for what no display can be.
int side(qreal value) {
    // Non-finite values give 0; others are clamped to 0..maxLcdSide and truncated, so a negative
    // side gives 0 and 64.7 gives 64.
    return std::isfinite(value) ? static_cast<int>(std::clamp<qreal>(value, 0, NvIDevice::maxLcdSide)) : 0;
}

// Sizes of the text are display pixels; the font dialog shows them as its sizes.
int pixelSize(const QFont& font) {
    // A font set in pixels is used as is.
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    // A font set in points gets its point size rounded to pixels, at least 1: 10.6 gives 11 and
    // 0.3 gives 1.
    return std::max(1, static_cast<int>(std::lround(font.pointSizeF())));
}

} // namespace

DisplaySetViewController::DisplaySetViewController(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::DisplaySetViewController>()) {
    ui->setupUi(this);
    // Window-modal: only the parent's window is blocked while the sheet is open.
    setWindowModality(Qt::WindowModal);
    Plinthkit::setBackgroundColor(this, QColor(Qt::white));
    Plinthkit::setBackgroundColor(ui->headerView, QColor("#fafafa"));
    Plinthkit::setBackgroundColor(ui->bottomView, QColor("#dadada"));
    Plinthkit::setBorderWidth(ui->editingImageView, 1);
    Plinthkit::setBorderColor(ui->editingImageView, QColor("#f3f3f3"));
    Plinthkit::setBorderWidth(ui->charModeContentView, 1);
    Plinthkit::setBorderColor(ui->charModeContentView, QColor("#f3f3f3"));
    // The grid reports pointer moves here, through editableImageViewMouseMoved.
    ui->editingImageView->setDelegate(this);
    // The room beside a grid narrower than the scroll area is the sheet's white, not the window grey.
    QPalette white = ui->editImageScrollView->palette();
    white.setColor(QPalette::Window, Qt::white);
    ui->editImageScrollView->setPalette(white);
    ui->editImageScrollView->viewport()->setPalette(white);
    ui->editImageScrollView->viewport()->setAutoFillBackground(true);

    QFont textFont = ui->charModeInputTextView->font();
    // Starts as a 12-pixel font, in the pixel units that pixelSize and textChange use.
    textFont.setPixelSize(12);
    ui->charModeInputTextView->setFont(textFont);
    // Matches the check box's first state; charModeEnbleButtonHandle keeps the two in step
    // afterwards.
    ui->charModeInputTextView->setReadOnly(!ui->charModeCheckBox->isChecked());

    connect(ui->exportButton, &QAbstractButton::clicked, this, &DisplaySetViewController::exportButtonHandle);
    connect(ui->importButton, &QAbstractButton::clicked, this, &DisplaySetViewController::importButtonHandle);
    connect(ui->clearButton, &QAbstractButton::clicked, this, &DisplaySetViewController::clearButtonHandle);
    connect(ui->resetButton, &QAbstractButton::clicked, this, &DisplaySetViewController::resetButtonHandle);
    connect(ui->commitButton, &QAbstractButton::clicked, this, &DisplaySetViewController::commitButtonHandle);
    connect(ui->cancelButton, &QAbstractButton::clicked, this, &DisplaySetViewController::cancelButtonHandle);
    connect(ui->fontButton, &QAbstractButton::clicked, this,
            &DisplaySetViewController::fontChangeButtonHandle);
    connect(ui->charModeCheckBox, &QAbstractButton::toggled, this,
            &DisplaySetViewController::charModeEnbleButtonHandle);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(ui->positionOriginButton),
                                    static_cast<QAbstractButton*>(ui->positionUpButton),
                                    static_cast<QAbstractButton*>(ui->positionLeftButton),
                                    static_cast<QAbstractButton*>(ui->positionDownButton),
                                    static_cast<QAbstractButton*>(ui->positionRightButton)}) {
        // Each button is captured so its handler can read the button's tag property.
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { charModePositionChangeButtonHandle(button); });
    }
    // Each change to the text renders the picture again.
    connect(ui->charModeInputTextView, &QPlainTextEdit::textChanged, this,
            &DisplaySetViewController::textChange);
}

DisplaySetViewController::~DisplaySetViewController() = default;

void DisplaySetViewController::setVisible(bool visible) {
    // Sized before Qt places the sheet over its parent, which keeps it on the screen only if it fits; made
    // first, so that its frame is known where the window system tells it so early, and fitted again where
    // the window system tells it only once the sheet is on the screen.
    if (visible && !isVisible()) {
        create();
        resize(Plinthkit::sizeOnScreen(this, sizeHint()));
        Plinthkit::keepOnScreen(this);
    }
    QDialog::setVisible(visible);
}

EditableImageView* DisplaySetViewController::editingImageView() const {
    return ui->editingImageView;
}

NvScrollView* DisplaySetViewController::editImageScrollView() const {
    return ui->editImageScrollView;
}

QLabel* DisplaySetViewController::deviceSizeLabel() const {
    return ui->deviceSizeLabel;
}

QLabel* DisplaySetViewController::positionLabel() const {
    return ui->positionLabel;
}

QCheckBox* DisplaySetViewController::charModeCheckBox() const {
    return ui->charModeCheckBox;
}

QPlainTextEdit* DisplaySetViewController::charModeInputTextView() const {
    return ui->charModeInputTextView;
}

void DisplaySetViewController::setImageIndex(int imageIndex) {
    index = imageIndex;
    showSlot();
}

void DisplaySetViewController::setDevice(NvIDevicePtr device) {
    // The sheet is laid out for the new display first, and then the slot is reloaded from the new
    // device's pictures.
    editedDevice = std::move(device);
    layoutForDevice();
    showSlot();
}

DisplayItemPtr DisplaySetViewController::slot() const {
    if (!editedDevice) {
        return nullptr;
    }
    // pictures() is read once, and the index is checked against that same list.
    const auto pictures = editedDevice->pictures();
    if (index < 0 || static_cast<std::size_t>(index) >= pictures.size()) {
        return nullptr;
    }
    return pictures[static_cast<std::size_t>(index)];
}

void DisplaySetViewController::showSlot() {
    const DisplayItemPtr shown = slot();
    // With no slot, the title is empty and the grid gets no picture.
    setWindowTitle(shown ? shown->name : QString());
    ui->editingImageView->setCvImage(shown ? shown->cvImage() : nullptr);
}

void DisplaySetViewController::layoutForDevice() {
    // Without a device, the sizes stay as they were.
    if (!editedDevice) {
        return;
    }
    const QSizeF lcd = editedDevice->lcdSize();
    const int width = side(lcd.width());
    const int height = side(lcd.height());
    const PixelDrawPen pen = ui->editingImageView->pen();
    // Example: a 128 × 64 display at pitch 4 × 4 gives a 512 × 256 grid, and the scroll area asks
    // for 532 × 256; a display 300 pixels tall at pitch 4 (1200) is capped at 500 and scrolls.
    const int gridWidth = width * pen.pitchX();
    const int gridHeight = height * pen.pitchY();
    // The whole grid where the screen has room for it; on a smaller screen the sheet shrinks to fit and the
    // grid scrolls inside it.
    const QSize wanted(gridWidth + scrollBarRoom, std::min(gridHeight, maxScrollHeight));
    ui->editImageScrollView->setPreferredSize(wanted);
    ui->editImageScrollView->setMaximumSize(wanted);
    // A fixed size makes the scroll area scroll instead of squeezing the grid.
    ui->editingImageView->setFixedSize(gridWidth, gridHeight);
    // The view gets the display size in pixels apart from its own size in screen cells.
    ui->editingImageView->setDisplaySize(QSize(width, height));
    ui->deviceSizeLabel->setText(QStringLiteral("%1 × %2").arg(width).arg(height));
}

void DisplaySetViewController::editableImageViewMouseMoved(QPointF, QPointF imagePoint) {
    // Rounded up to whole pixels: 3.2 shows as 4 and -0.5 as 0; a non-finite coordinate shows as
    // empty.
    const auto whole = [](double value) {
        const double up = std::ceil(value);
        return std::isfinite(up) ? QString::number(static_cast<long long>(up)) : QString();
    };
    ui->positionLabel->setText(whole(imagePoint.x()) + QStringLiteral(", ") + whole(imagePoint.y()));
}

void DisplaySetViewController::exportButtonHandle() {
    // The picture object held now is written; the panel is a sheet, so the grid cannot change meanwhile.
    const std::shared_ptr<NvCvImage> picture = ui->editingImageView->cvImage();
    if (!picture) {
        Plinthkit::showAlert(this, QStringLiteral("Faild to generate image"));
        return;
    }
    Plinthkit::FilePanel panel;
    panel.kind = Plinthkit::FilePanel::Kind::save;
    panel.title = QStringLiteral("Save image");
    panel.message = QStringLiteral("Save ") + windowTitle() + QStringLiteral(" image");
    panel.allowedExtensions = QStringList{bmpExtension};
    // The suggested file name is the slot index, for example 2.
    panel.suggestedName = QString::number(index);
    Plinthkit::showFilePanel(this, panel,
                             [self = QPointer(this), picture](const Plinthkit::FilePanelResult& result) {
                                 // Nothing is done if the sheet was destroyed while the panel was
                                 // open, if the panel was cancelled or if it returned no path.
                                 if (!self || !result.accepted || result.path.isEmpty()) {
                                     return;
                                 }
                                 if (!picture->saveToFile(result.path)) {
                                     Plinthkit::showAlert(self, QStringLiteral("Faild to save image"));
                                 }
                             });
}

void DisplaySetViewController::importButtonHandle() {
    Plinthkit::FilePanel panel;
    panel.kind = Plinthkit::FilePanel::Kind::open;
    panel.allowedExtensions = QStringList{bmpExtension};
    Plinthkit::showFilePanel(this, panel, [self = QPointer(this)](const Plinthkit::FilePanelResult& result) {
        if (!self || !result.accepted) {
            return;
        }
        // A file that cannot be taken leaves the picture as it was.
        const auto picture = result.path.isEmpty() ? nullptr : NvCvImage::fromBmpFile(result.path);
        if (!picture) {
            Plinthkit::showAlert(self, QStringLiteral("Image error!"));
            return;
        }
        // Only the grid changes; the slot keeps its picture until OK.
        self->ui->editingImageView->setCvImage(picture);
    });
}

void DisplaySetViewController::clearButtonHandle() {
    // Only the grid is whitened; the slot is untouched until OK.
    ui->editingImageView->clear();
}

void DisplaySetViewController::resetButtonHandle() {
    const DisplayItemPtr shown = slot();
    if (!shown) {
        return;
    }
    // A slot without a picture leaves the grid as it is.
    if (auto original = shown->cvImage()) {
        ui->editingImageView->setCvImage(original);
    }
}

void DisplaySetViewController::commitButtonHandle() {
    const std::shared_ptr<NvCvImage> edited = ui->editingImageView->cvImage();
    // The slot holds the pixels the device will get, as the grid shows them: rendered text is smoothed
    // into greys, which the one-bit display turns black, and the thumbnail must not show them grey.
    const auto committed = edited ? ImageDrawUtils::oneBitImage(*edited) : nullptr;
    // An empty grid or a failed conversion keeps the sheet open with an alert.
    if (!committed) {
        Plinthkit::showAlert(this, QStringLiteral("Faild to generate image"));
        return;
    }
    // Without a slot, the delegate is still told and the sheet still closes.
    if (const DisplayItemPtr target = slot()) {
        target->setCvImage(committed);
    }
    // The delegate is optional; without one, only the slot changes.
    if (observer != nullptr) {
        observer->reloadImage(index);
    }
    accept();
}

void DisplaySetViewController::cancelButtonHandle() {
    reject();
}

// Typing is possible only while character mode is on.
void DisplaySetViewController::charModeEnbleButtonHandle(bool on) {
    ui->charModeInputTextView->setReadOnly(!on);
}

// Outside character mode, an alert is shown and false is returned, and the caller then does
// nothing.
bool DisplaySetViewController::inCharMode() {
    if (ui->charModeCheckBox->isChecked()) {
        return true;
    }
    Plinthkit::showAlert(this, QStringLiteral("Only support on char mode!"));
    return false;
}

void DisplaySetViewController::charModePositionChangeButtonHandle(QAbstractButton* button) {
    if (!inCharMode() || button == nullptr) {
        return;
    }
    // Example: from (2, 3), up gives (2, 4) and then left gives (1, 4).
    switch (button->property("tag").toInt()) {
    case positionOrigin:
        position = QPointF(0, 0);
        break;
    case positionUp:
        position.ry() += 1;
        break;
    case positionLeft:
        position.rx() -= 1;
        break;
    case positionDown:
        position.ry() -= 1;
        break;
    case positionRight:
        position.rx() += 1;
        break;
    default:
        // An unknown tag returns here, before anything is rendered.
        return;
    }
    // The text is rendered again at the new position.
    textChange();
}

void DisplaySetViewController::fontChangeButtonHandle() {
    if (!inCharMode()) {
        return;
    }
    // An open dialog is raised instead of making a second one; the QPointer turns null once the
    // dialog closes and deletes itself.
    if (fontDialog) {
        fontDialog->raise();
        return;
    }
    auto* dialog = new QFontDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, as for the file panels: the same everywhere, and a sheet of this one.
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    QFont shown = ui->charModeInputTextView->font();
    // The dialog shows the pixel size as its point size, so a 12-pixel font appears as 12.
    shown.setPointSize(pixelSize(shown));
    dialog->setCurrentFont(shown);
    connect(dialog, &QFontDialog::fontSelected, this, &DisplaySetViewController::fontChange);
    fontDialog = dialog;
    // Fitted to the screen before open(), so it is not placed partly off it.
    dialog->resize(Plinthkit::sizeOnScreen(dialog, dialog->size()));
    Plinthkit::keepOnScreen(dialog);
    // open() does not block; the choice comes back through fontSelected to fontChange.
    dialog->open();
}

void DisplaySetViewController::fontChange(const QFont& font) {
    QFont text = font;
    // The size the dialog shows as points is used as pixels: choosing 16 gives a 16-pixel font.
    text.setPixelSize(pixelSize(font));
    ui->charModeInputTextView->setFont(text);
    // Outside character mode, only the font changes and the picture stays.
    if (ui->charModeCheckBox->isChecked()) {
        textChange();
    }
}

void DisplaySetViewController::textChange() {
    // Without a device there is no display size to render into.
    if (!editedDevice) {
        return;
    }
    const QFont font = ui->charModeInputTextView->font();
    QTextDocument text;
    // With no margin, the text starts right at the document's edge.
    text.setDocumentMargin(0);
    text.setDefaultFont(font);
    text.setPlainText(ui->charModeInputTextView->toPlainText());
    // Lines are as high as the font's size, no higher.
    QTextBlockFormat lines;
    // Example: a 12-pixel font gives 12-pixel lines, so two lines take 24 pixels.
    lines.setLineHeight(pixelSize(font), QTextBlockFormat::FixedHeight);
    QTextCursor all(&text);
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(lines);
    // Rendered at the device's display size and at the current position.
    const QImage rendered = ImageDrawUtils::imageFromText(text, editedDevice->lcdSize(), position);
    // If the conversion fails, the grid keeps its previous picture.
    if (const auto picture = NvCvImage::fromImage(rendered)) {
        ui->editingImageView->setCvImage(picture);
    }
}

} // namespace NvKit
