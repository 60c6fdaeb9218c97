#pragma once

// What the three curve editors share: a chart of ten points at 0.5 s to 5.0 s whose points the user
// drags up and down, the limits of the values, and a menu of temperature curves (hidden unless the
// temperature editor shows it). Each editor binds it to one curve of the shared parameter record.
//
// A drag step at the chart value (x, y) moves the first point whose time is within 0.1 s of x, in index
// order (none: nothing changes), to
//   the minimum when y is at or below it, the maximum when y is at or above it, and otherwise y rounded
//   by the editor (fixData), kept within the limits; limits whose minimum exceeds the maximum give the
//   maximum alone,
// and tells the editor (onValueSet), which stores the value into its curve. The value axis runs from the
// minimum to 1.1 times the maximum.
//
// The editors are made, then loaded (viewDidLoad, by each editor's constructor); every change of the
// current device is handed to handleDeviceConnectedChange with the notification's "state". When the
// editor appears, its points grow in from the axis in half a second. Main thread only.

#include <QPointF>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

class QComboBox;
class QVariantAnimation;

namespace Ui {
class LinesSetBaseViewController;
}

namespace NvKit {

class LineChartView;
class LineDataSet;

class LinesSetBaseViewController : public QWidget {
    Q_OBJECT
public:
    ~LinesSetBaseViewController() override;

    // The greatest and smallest value a point may take; 600 and 0 at first.
    double maxValue() const { return maximum; }
    void setMaxValue(double value);
    double minValue() const { return minimum; }
    void setMinValue(double value);
    // The multiple to which temperatures are rounded up; 1 at first.
    int stepper() const { return step; }
    void setStepper(int value) { step = value; }

    LineDataSet* dataSet() const { return data; }
    LineChartView* chartView() const;
    QComboBox* typeCheckButton() const;

public slots:
    // One step of a drag, at a chart value.
    void valueChange(QPointF point);

protected:
    explicit LinesSetBaseViewController(QWidget* parent = nullptr);

    // The steps of loading, in this order; each editor's constructor runs viewDidLoad().
    void viewDidLoad();
    virtual void initTypeCheckButton();
    virtual void initChartView();
    virtual void initNotification();

    virtual void handleDeviceConnectedChange(bool state);
    virtual void handleTypeChange(int index);
    virtual void onValueSet(int index, double value) = 0;
    virtual double fixData(int index, double value) = 0;

    // Gives the first points the curve's values (as many as both have) and draws the points anew; the
    // points past a shorter curve keep theirs.
    template <typename Number> void showCurve(const std::vector<Number>& curve);

    // Draws the points anew.
    void redraw();

    void showEvent(QShowEvent* event) override;

private:
    void typeButtonChange(int index);
    void applyRange();

    std::unique_ptr<Ui::LinesSetBaseViewController> ui;
    LineDataSet* data;
    QVariantAnimation* growIn;
    double maximum = 600;
    double minimum = 0;
    int step = 1;
};

} // namespace NvKit

#include "NvKit/Source/Controller/Customize/CurveCharts/LineDataSet.h"

namespace NvKit {

template <typename Number> void LinesSetBaseViewController::showCurve(const std::vector<Number>& curve) {
    const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(data->count()), curve.size());
    for (std::size_t i = 0; i < shown; ++i) {
        data->setY(static_cast<int>(i), static_cast<double>(curve[i]));
    }
    redraw();
}

} // namespace NvKit
