/*
 * Drives the ROM update page. A file chosen in the panel is parsed into rom, whose facts fill the
 * three-row table and enable the download button. The download button checks the file against the
 * current device, opens a progress sheet and runs the download chain. The chain writes the
 * firmware first. For an HID package with an external flash image going to an HID device, it then
 * writes the external flash, and both writes report progress to the sheet. Success and failure
 * each end the DownloadGate download and dismiss the sheet before alerting.
 */
#include "App/RomUpdate/Controller/RomUpdateViewController.h"

#include "App/Common/Model/DebugLine.h"
#include "App/Common/Model/DownloadGate.h"
#include "App/Common/View/KeyValueInfoCellView.h"
#include "App/Config/AppIdentifiers.h"
#include "NvKit/Source/Controller/PageFailure.h"
#include "NvKit/Source/Controller/ProgressViewController.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Utils/LogUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/StoryboardUtils.h"
#include "NvKit/Source/Utils/UsbUtils/DeviceUtils.h"
#include "NvKit/Source/View/NvLabelToolButton.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "Plinthkit/Source/CommonUtil/ReadyFuture.h"
#include "Plinthkit/Source/CommonUtil/Window/Alert.h"
#include "Plinthkit/Source/CommonUtil/Window/FilePanel.h"
#include "ui_RomUpdateViewController.h"

#include <QLabel>
#include <QLocale>
#include <filesystem>

namespace Nolvane {

using NvKit::NvError;
using NvKit::ProgressViewController;
using Plinthkit::AlertStyle;
using Plinthkit::showAlert;

namespace {

// The placeholder in every value cell before a file is opened and after resetRomInfo.
const QString unknown = QStringLiteral("Unknow");
const QString warning = QStringLiteral("Warning");

QString factOrDashes(const std::optional<QString>& fact) {
    // A missing or empty fact shows as "--", for example a file with no model name.
    return fact && !fact->isEmpty() ? *fact : QStringLiteral("--");
}

// A progress value as the debug line shows it: the shortest text that reads back as the same number,
// whole numbers with ".0" (25.0, 33.333333333333336).
QString progressText(double progress) {
    // Whole numbers gain ".0", so 25 becomes "25.0", while 33.333333333333336 stays as it is. Text
    // with an exponent keeps its form, and "nan" or "inf" get no suffix because each contains 'n'.
    QString text = QString::number(progress, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1Char('n'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// Whether a failed open had already emptied the working folder's "rom" folder: the readers fail with these
// two only at or after that point, so the parts of the file chosen before are gone.
bool emptiedRomFolder(const NvError& error) {
    return error == NvKit::VrlxFileReadError::createTempPathError ||
           error == NvKit::VrlFileReadError::createTempFileError;
}

} // namespace

RomUpdateViewController::RomUpdateViewController(QWidget* parent)
    : BaseContentViewController(parent)
    , ui(std::make_unique<Ui::RomUpdateViewController>())
    , rows{{QStringLiteral("Suitable For Product:"), unknown},
           {QStringLiteral("Suitable For Model:"), unknown},
           {QStringLiteral("FW Version:"), unknown}} {
    // The table is wired to this page before reloadData, so the first load already reads the
    // placeholder rows.
    ui->setupUi(this);
    TableView* table = mainTableView();
    table->setDataSource(this);
    table->setDelegate(this);
    table->setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle::none);
    // Cells are made from the key-value nib under the page's identifier, the same one viewFor asks
    // for.
    table->registerNib(AppIdentifiers::keyValueInfoCellViewNib,
                       AppIdentifiers::romupdateInfoCellViewIdentifier);
    table->reloadData();

    connect(ui->chooseRomButton, &QPushButton::clicked, this,
            &RomUpdateViewController::chooseRomButtonHandle);
    connect(ui->downloadButton, &QPushButton::clicked, this, &RomUpdateViewController::downloadButtonHandle);
}

RomUpdateViewController::~RomUpdateViewController() = default;

TableView* RomUpdateViewController::mainTableView() const {
    return ui->mainTableView;
}

NvKit::NvLabelToolButton* RomUpdateViewController::chooseRomButton() const {
    return ui->chooseRomButton;
}

NvKit::NvLabelToolButton* RomUpdateViewController::downloadButton() const {
    return ui->downloadButton;
}

QLabel* RomUpdateViewController::romLoactionLabel() const {
    return ui->romLoactionLabel;
}

ProgressViewController* RomUpdateViewController::progressController() const {
    return sheet;
}

void RomUpdateViewController::setRomModel(std::shared_ptr<const NvKit::IRomFile> romModel) {
    rom = std::move(romModel);
    updateRomInfo();
}

// Choosing a file.

void RomUpdateViewController::chooseRomButtonHandle() {
    Plinthkit::FilePanel panel;
    panel.kind = Plinthkit::FilePanel::Kind::open;
    panel.allowedExtensions = {QStringLiteral("vrl"), QStringLiteral("vrlx")};
    // The panel answers later; the QPointer drops the result if the page has been destroyed in the
    // meantime.
    Plinthkit::showFilePanel(this, panel, [page = QPointer(this)](const Plinthkit::FilePanelResult& result) {
        if (page) {
            page->handleChosenRomFile(result);
        }
    });
}

void RomUpdateViewController::handleChosenRomFile(const Plinthkit::FilePanelResult& result) {
    // A cancelled panel or an empty path leaves the current file and the table as they were.
    if (!result.accepted || result.path.isEmpty()) {
        return;
    }
    std::shared_ptr<NvKit::IRomFile> opened;
    try {
        opened = NvKit::DeviceUtils::parseRomFile(std::filesystem::path(result.path.toStdString()));
    } catch (...) {
        // Any exception becomes a PageFailure for the debug line. Only the two errors that empty
        // the rom folder also drop the open file and reset the table.
        const auto failure = NvKit::PageFailure::of(std::current_exception());
        debugLine(QStringLiteral("Open rom file failed: ") + failure.text());
        if (failure.error() && emptiedRomFolder(*failure.error())) {
            rom.reset();
            resetRomInfo();
        }
        showAlert(this, warning, QStringLiteral("File error"));
        return;
    }
    if (!opened) {
        // A package for no model has replaced the parts of the file before it; an unreadable file has not,
        // but either way nothing the user chose is open now.
        rom.reset();
        resetRomInfo();
        showAlert(this, warning, QStringLiteral("File error"));
        return;
    }
    setRomModel(std::move(opened));
}

void RomUpdateViewController::updateRomInfo() {
    if (!rom) {
        return;
    }
    // The label shows the path the user chose, taken from romPath's origPath.
    ui->romLoactionLabel->setText(QString::fromStdString(rom->romPath().origPath().string()));
    rows[0][1] = factOrDashes(rom->name());
    rows[1][1] = factOrDashes(rom->modelName());
    rows[2][1] = rom->versionStr();
    mainTableView()->reloadData();
    // resetRomInfo does not disable the button again; downloadButtonHandle checks for a file
    // itself.
    ui->downloadButton->setEnabled(true);
}

void RomUpdateViewController::resetRomInfo() {
    ui->romLoactionLabel->clear();
    // Each row keeps its key, and only its value is replaced by the placeholder.
    for (QStringList& row : rows) {
        row[1] = unknown;
    }
    mainTableView()->reloadData();
}

// The download.

void RomUpdateViewController::downloadButtonHandle() {
    // The checks run in order: a file, then a connected device, then a match. Each failed check
    // shows its own alert and starts nothing.
    if (!rom) {
        showAlert(this, warning, QStringLiteral("Vrl file not exist"));
        return;
    }
    const NvKit::NvIDevicePtr device = NvKit::NvDeviceList::currentDevice();
    if (!device) {
        showAlert(this, warning, QStringLiteral("No device connected"));
        return;
    }
    if (!rom->isMatch(*device)) {
        showAlert(this, QStringLiteral("Error"), QStringLiteral("Rom file and device not match"),
                  AlertStyle::critical);
        return;
    }
    auto* progressController = NvKit::StoryboardUtils::instantiate<ProgressViewController>(
        NvKit::StoryboardName::progressViewController, this);
    if (progressController == nullptr) {
        return; // the program is stopping
    }
    sheet = progressController;
    progressController->open();
    startDownload(device, rom, progressController);
}

void RomUpdateViewController::startDownload(NvKit::NvIDevicePtr device,
                                            std::shared_ptr<const NvKit::IRomFile> romFile,
                                            ProgressViewController* progressController) {
    sheet = progressController;
    NvKit::LogUtils::log(QStringLiteral("Start download rom to device..."));
    // Held by the chain's last steps: it ends with them, also when the page goes first and they are dropped.
    auto running = std::make_shared<DownloadGate::Download>(DownloadGate::begin());

    // onMainThread delivers each progress value to updateDownloadProgress on the main thread,
    // through guard.
    QFuture<void> firmware = device->download(
        romFile, guard.onMainThread<double>([this](double progress) { updateDownloadProgress(progress); }));
    // The next step returns a future of its own. unwrap makes whole finish only when the external
    // flash step does, or right away when that step is skipped.
    QFuture<void> whole =
        guard.then(firmware, [this, device, romFile] { return checkExternalFlashStep(device, romFile); })
            .unwrap();
    QFuture<void> succeeded = guard.then(whole, [this, running] {
        // When the external flash is written before the chain has hooked onto it, the chain finishes here
        // and then, on the main thread, ahead of that download's progress still queued for the sheet.
        // Queued behind it, the sheet reaches 100 before the outcome is shown.
        QMetaObject::invokeMethod(guard.context(), guard.guarded([this, running] {
            running->end();
            downloadSucceeded();
            dismissProgress();
        }),
                                  Qt::QueuedConnection);
    });
    // A failure in the firmware write or in the external flash step carries through the chain to
    // succeeded and lands here.
    NvKit::onAnyFailure(guard, succeeded, [this, running](const NvKit::PageFailure& failure) {
        // On failure the gate's download ends and the sheet goes before the alert is shown.
        running->end();
        dismissProgress();
        downloadFailed(failure);
    });
}

void RomUpdateViewController::updateDownloadProgress(double progress) {
    // Every progress value goes to the debug line, even when the sheet is gone. For example, 25 is
    // written as "Download progress: 25.0".
    debugLine(QStringLiteral("Download progress: ") + progressText(progress));
    if (sheet) {
        sheet->setProgress(progress);
    }
}

QFuture<void>
RomUpdateViewController::checkExternalFlashStep(const NvKit::NvIDevicePtr& device,
                                                const std::shared_ptr<const NvKit::IRomFile>& romFile) {
    // The sheet may already be gone; the step then runs without a state text.
    if (sheet) {
        sheet->stateLabel()->setText(QStringLiteral("Checking if write flash is required..."));
    }
    return downloadExternalFlashBin(device, romFile);
}

QFuture<void>
RomUpdateViewController::downloadExternalFlashBin(const NvKit::NvIDevicePtr& device,
                                                  const std::shared_ptr<const NvKit::IRomFile>& romFile) {
    const auto* package = dynamic_cast<const NvKit::HidFile*>(romFile.get());
    // Only a device in HID mode has an external flash to write; DFU-mode devices and DfuSe files skip it.
    if (package == nullptr || !package->contentExFlashBin() ||
        std::dynamic_pointer_cast<NvKit::NvStHidDevice>(device) == nullptr) {
        // A ready future makes whole finish together with the firmware write.
        return Plinthkit::readyFuture();
    }
    // External flash progress goes only to the sheet, not to the debug line.
    return device->downloadBin(romFile, guard.onMainThread<double>([this](double progress) {
        if (sheet) {
            sheet->setProgress(progress);
        }
    }));
}

void RomUpdateViewController::dismissProgress() {
    // Acts only while a sheet is present, so a second call after an ending does nothing.
    if (sheet) {
        sheet->accept();
        // The sheet is accepted, deleted later and forgotten, so updates that arrive afterwards
        // skip it.
        sheet->deleteLater();
        sheet = nullptr;
    }
}

void RomUpdateViewController::downloadSucceeded() {
    NvKit::LogUtils::log(QStringLiteral("Download rom to device success"));
    showAlert(this, QStringLiteral("Success"), QStringLiteral("Download was success!"),
              AlertStyle::informational, [](Plinthkit::AlertResponse) {
                  // The finish notification is posted only once the user answers the success
                  // alert, whatever the answer is.
                  Plinthkit::NotificationCenter::defaultCenter().post(
                      NvKit::NotificationNames::deviceDownloadFinishNotificationName);
              });
}

void RomUpdateViewController::downloadFailed(const NvKit::PageFailure& failure) {
    // The failure's text goes only to the debug line; the log entry and the alert carry fixed
    // text.
    debugLine(QStringLiteral("Download rom to device failed: ") + failure.text());
    NvKit::LogUtils::log(QStringLiteral("Download rom to device failed"));
    showAlert(this, warning, QStringLiteral("Sorry, download was failed!"));
}

// The facts table.

int RomUpdateViewController::numberOfRows(TableView*) {
    // These are the three rows set in the constructor; the shown code never adds or removes one.
    return static_cast<int>(rows.size());
}

int RomUpdateViewController::heightOfRow(TableView*, int) {
    return rowHeight;
}

QWidget* RomUpdateViewController::viewFor(TableView* table, int row) {
    // The table asks only for rows below numberOfRows, so the index stays in range.
    return KeyValueInfoCellView::make(table, AppIdentifiers::romupdateInfoCellViewIdentifier,
                                      rows[static_cast<std::size_t>(row)]);
}

} // namespace Nolvane
