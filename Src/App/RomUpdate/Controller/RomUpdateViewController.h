#pragma once

// The side menu's page "Rom Update": a firmware file is chosen here, its facts are shown, and it is
// written into the current device.
//
//   row  title                    no file   an open file
//   0    "Suitable For Product:"  "Unknow"  the file's name       ("--" when it has none)
//   1    "Suitable For Model:"    "Unknow"  the file's model name ("--" when it has none)
//   2    "FW Version:"            "Unknow"  the file's version
//
// Choose: the file panel (one file, "vrl" or "vrlx"), then the firmware file opener. A file that does not
// open gives "File error" and keeps the file chosen before, unless the opener had already emptied the
// working folder's "rom" folder (its two rom-folder errors): then that file is gone too. An open that gives
// no file (a package for no model, an unreadable file) also gives "File error". Both reset the facts.
// Whatever the open failed with is a debug line.
//
// Download: no file, no device, a file that does not fit the device: an alert, nothing else. Otherwise,
// with the progress sheet up and the download gate closed (no other page starts device traffic):
//   "Start download rom to device..." -> the device's firmware download (progress hops to the main
//   thread, each value also a debug line) -> "Checking if write flash is required..." -> for a HID device
//   and a package with an external-flash image, that image (progress again) -> gate opened, then
//   success: "Download rom to device success", "Success" / "Download was success!" (closing it posts the
//   download-finished notification), sheet dismissed;
//   failure, whatever it was: sheet dismissed, the failure as a debug line, "Download rom to device
//   failed", "Warning" / "Sorry, download was failed!".
// Device work runs on the device's worker; every step after it comes back through the page's guard. The
// file stays chosen after a download, so it can be written again (also into a device left in its
// bootloader by a download that failed).

#include "App/Common/View/TableView.h"
#include "App/HomePage/Controller/BaseContentViewController.h"
#include "NvKit/Source/Controller/PageGuard.h"
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Model/RomFile/IRomFile.h"

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

namespace Ui {
class RomUpdateViewController;
}

class QLabel;

namespace NvKit {
class NvLabelToolButton;
class PageFailure;
class ProgressViewController;
} // namespace NvKit

namespace Plinthkit {
struct FilePanelResult;
}

namespace Nolvane {

class RomUpdateViewController : public BaseContentViewController,
                                public TableViewDataSource,
                                public TableViewDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 45;

    explicit RomUpdateViewController(QWidget* parent = nullptr);
    ~RomUpdateViewController() override;

    TableView* mainTableView() const;
    NvKit::NvLabelToolButton* chooseRomButton() const;
    NvKit::NvLabelToolButton* downloadButton() const;
    QLabel* romLoactionLabel() const;
    // Each row: title, value.
    const std::vector<QStringList>& datas() const { return rows; }

    // The opened firmware file; setting one shows its facts.
    const std::shared_ptr<const NvKit::IRomFile>& romModel() const { return rom; }
    void setRomModel(std::shared_ptr<const NvKit::IRomFile> romModel);

    // The progress sheet while a download runs; null otherwise.
    NvKit::ProgressViewController* progressController() const;

    // The actions of the two buttons.
    void chooseRomButtonHandle();
    void downloadButtonHandle();
    // The file panel's answer.
    void handleChosenRomFile(const Plinthkit::FilePanelResult& result);

    int numberOfRows(TableView* table) override;
    int heightOfRow(TableView* table, int row) override;
    QWidget* viewFor(TableView* table, int row) override;

private:
    void updateRomInfo();
    void resetRomInfo();
    void startDownload(NvKit::NvIDevicePtr device, std::shared_ptr<const NvKit::IRomFile> romFile,
                       NvKit::ProgressViewController* progressController);
    void updateDownloadProgress(double progress);
    QFuture<void> checkExternalFlashStep(const NvKit::NvIDevicePtr& device,
                                         const std::shared_ptr<const NvKit::IRomFile>& romFile);
    QFuture<void> downloadExternalFlashBin(const NvKit::NvIDevicePtr& device,
                                           const std::shared_ptr<const NvKit::IRomFile>& romFile);
    void dismissProgress();
    void downloadSucceeded();
    void downloadFailed(const NvKit::PageFailure& failure);

    std::unique_ptr<Ui::RomUpdateViewController> ui;
    std::vector<QStringList> rows;
    std::shared_ptr<const NvKit::IRomFile> rom;
    QPointer<NvKit::ProgressViewController> sheet;
    // Declared last, so it goes first: no step of a chain runs once the page is going.
    NvKit::PageGuard guard;
};

} // namespace Nolvane
