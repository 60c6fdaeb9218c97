#pragma once

// The side menu's page "Customize": a segment bar naming the tabs, the tabs themselves
// (CustomizeTabViewController) and the buttons Read and Write. The page and its tabs talk through
// notifications only, but for the segment bar following the tab shown.
//
// Segments: before any device "Display", "Parameters", "Temperature Lines", "Power Lines" ("Display" only
// with the "display" switch on); for a device that can be customised (with the "customize" switch on),
// on every change of the current device and after a firmware download, the labels of the tabs it gets
// (CustomizeTab.h), segment 0 selected. A click on a segment, or an arrow key on the bar, ends editing and
// posts "CustomizeMenuChangeNotificationName" with "index".
//
// Read and Write end editing, then post "customizeReadFromDeviceNotificationName" or
// "customizeWriteFromDeviceNotificationName" while a device is connected; otherwise "Warning" /
// "No device connected". A click on the page itself ends editing (a field being typed in keeps its
// value).

#include "App/HomePage/Controller/BaseContentViewController.h"
#include "NvKit/Source/Model/Device/NvDeviceFunction.h"

#include <memory>

namespace Ui {
class CustomizeViewController;
}

class QPushButton;

namespace Nolvane {

class CustomizeTabViewController;
class SegmentedControl;

class CustomizeViewController : public BaseContentViewController {
    Q_OBJECT
public:
    explicit CustomizeViewController(QWidget* parent = nullptr);
    ~CustomizeViewController() override;

    SegmentedControl* menuSegmentControl() const;
    CustomizeTabViewController* tabViewController() const;
    QPushButton* readButton() const;
    QPushButton* writeButton() const;

    void setupMenuSegmentControl();
    void updateSegments(const NvKit::NvDeviceFunction& functionType);
    void refreshSegments();

public slots:
    void segmentChangeHandle();
    void raedFromDeviceHandle();
    void writeToDeviceHandle();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void addObservers();
    void postIfDeviceConnected(const QString& name);
    // Ends editing in the window: whatever has the focus loses it, but for `control`.
    void endEditing(QWidget* control);

    std::unique_ptr<Ui::CustomizeViewController> ui;
};

} // namespace Nolvane
