#pragma once

// The tabs of the customisation page, and the device's read and write: the half of the page that holds the
// shared parameter record. It hears the page only through notifications (CustomizeNotificationNames).
//
// Tabs: five items made once, kept in position order (CustomizeTab.h): the Display tab, the parameter
// editor, and the temperature, power and voltage curve editors. The tab view shows those the current
// device gets; with the "display" switch off the Display tab never shows.
//
// A read (the read button, a change of the current device, a finished firmware download, and once at
// start): without a device the remembered tab becomes 0; a device that cannot be customised (or the
// "customize" switch off) is left alone. Otherwise the record is dropped, the tabs are rebuilt, the
// busy overlay covers the page, and on the device's worker:
//   readImage() (only with the display function and the "display" switch) -> readParas()
//   -> success: the record kept with the device it came from, the Display table reloaded, the record
//      handed to every editor, tab r + 1 (or 0 for the last tab) and then tab r selected, where r is
//      the remembered tab clamped to the tabs shown; the overlay dismissed
//   -> failure, whatever it was: the overlay dismissed, the failure as a debug line, "Warning" / "Read
//      failed".
//
// A write (the write button): without a record, or when the current device is not the one it was read
// from: "Warning" / "No device connected". Otherwise, only in a visible window, the progress sheet (no
// percent) covers the window while on the worker
//   writeImage() (only with the display function and the "display" switch) -> writeParas(record)
//   -> in every case the sheet goes to 100 and closes; a failure, whatever it was, is then a debug line
//   and "Warning" / "Sorry, Write failed!".
//
// One read or write runs at a time: whatever is asked for meanwhile becomes one read after it. While a
// firmware download runs nothing is sent; a read waits for the download's end (DownloadGate). The record
// is dropped whenever the current device changes. Results come back through the page guard.

#include "NvKit/Source/Controller/PageGuard.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <vector>

namespace Ui {
class CustomizeTabViewController;
}

class QStackedWidget;

namespace NvKit {
class NvIDevice;
class NvLoadingProgressView;
class PageFailure;
class Parameter;
class ProgressViewController;
struct NvDeviceFunction;
using NvIDevicePtr = std::shared_ptr<NvIDevice>;
} // namespace NvKit

namespace Nolvane {

enum class CustomizeTab;

class CustomizeTabViewController : public QWidget {
    Q_OBJECT
public:
    explicit CustomizeTabViewController(QWidget* parent = nullptr);
    ~CustomizeTabViewController() override;

    // The five tab pages by position (fewer only when a curve editor could not be made: the program is
    // stopping then).
    const std::vector<QWidget*>& tabItems() const { return items; }
    QWidget* tabItem(CustomizeTab tab) const;
    // The tab view: the pages shown, in position order.
    QStackedWidget* tabView() const;
    int numberOfTabs() const;
    int selectedTab() const;

    // The record of the last read, while it belongs to the current device; null otherwise.
    std::shared_ptr<NvKit::Parameter> parameter() const { return record; }
    // The tab to show again after a read: the last one chosen with the segment bar.
    int selectedTabviewItemIndexBeforeReadFromDevice() const { return rememberedTab; }

    // Whether a read or a write runs.
    bool isBusy() const { return running; }
    // The busy overlay (made on first use) and the progress sheet of a running write.
    NvKit::NvLoadingProgressView* loadingView() const { return overlay; }
    NvKit::ProgressViewController* progressController() const;

    // What the busy overlay covers: the whole page (this tab view until the page says which).
    void setCoveredView(QWidget* view);

    void menuChanged(const QVariantMap& userInfo);
    void updateForCurrentDevice();
    void reloadTabs(const NvKit::NvDeviceFunction& functionType);
    void didReadParameter();
    void reloadDisplayTables();
    void writeToDevice();
    // Selects a shown tab.
    void selectTab(int index);

signals:
    // The tab view now shows tab `index`.
    void tabSelected(int index);

private:
    void addObservers();
    void currentDeviceChanged();
    void readCurrentDevice();
    void readFromDevice(const NvKit::NvIDevicePtr& device);
    void showReadError(const NvKit::PageFailure& failure);
    void write(std::shared_ptr<NvKit::Parameter> parameter, const NvKit::NvIDevicePtr& device,
               NvKit::ProgressViewController* progressController);
    void dismissLoadingView();
    void dismissProgress();
    // Ends the read or write that runs, and reads again when anything was asked for meanwhile.
    void finishRun();
    void dropRecord();

    std::unique_ptr<Ui::CustomizeTabViewController> ui;
    std::vector<QWidget*> items;
    std::shared_ptr<NvKit::Parameter> record;
    // The device the record was read from: the only one it is written to.
    NvKit::NvIDevicePtr recordDevice;
    int rememberedTab = 0;
    QPointer<QWidget> coveredView;
    NvKit::NvLoadingProgressView* overlay = nullptr;
    QPointer<NvKit::ProgressViewController> sheet;
    bool running = false;
    bool followUpRead = false;
    // Declared last, so it goes first: no step of a chain runs once the tabs are going.
    NvKit::PageGuard guard;
};

} // namespace Nolvane
