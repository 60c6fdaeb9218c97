// The editors keep up with the pointer: a full repaint of a 128 x 64 picture grid at its zoom, one drag
// event on the grid (paint the cell, keep it, redraw that cell) and one drag step on a curve chart
// (map the pointer, round, store, redraw the chart), each against a quarter of a 60 Hz frame (4 ms).

#include "NvKit/Source/Controller/Customize/CurveCharts/LineChartView.h"
#include "NvKit/Source/Controller/Customize/CurveCharts/PowerLinesSetViewController.h"
#include "NvKit/Source/Model/Customize/NvCvImage.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/View/EditableImageView.h"
#include "WidgetApplication.h"
#include "Window/MouseEvents.h"

#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

using namespace NvKit;
using NolvaneTest::sendMouse;

namespace {

// Counts the paint events of a widget.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
    int count = 0;
};

// A 128 x 64 grid on screen, half of its cells black in a checkerboard.
struct Grid {
    Grid() {
        cv::Mat mat(64, 128, CV_8UC3, cv::Scalar(255, 255, 255));
        for (int row = 0; row < 64; ++row) {
            for (int column = (row % 2); column < 128; column += 2) {
                mat.at<cv::Vec3b>(row, column) = cv::Vec3b(0, 0, 0);
            }
        }
        view.setFixedSize(128 * 8, 64 * 8);
        view.setDisplaySize(QSize(128, 64));
        view.setCvImage(NvCvImage::fromMat(mat));
        view.show();
        QCoreApplication::processEvents();
    }
    QApplication& app = BenchSupport::widgetApplication();
    EditableImageView view;
};

void gridFullRepaint(benchmark::State& state) {
    Grid grid;
    for (auto _ : state) {
        grid.view.repaint();
    }
}
BENCHMARK(gridFullRepaint)->Name("gridFullRepaint128x64")->Unit(benchmark::kMicrosecond)->UseRealTime();

void gridDragEvent(benchmark::State& state) {
    Grid grid;
    PaintCounter painted(&grid.view);
    int step = 0;
    for (auto _ : state) {
        // Across the grid and back, a new cell every event.
        const int column = step % 128;
        const int row = (step / 128) % 64;
        ++step;
        sendMouse(&grid.view, QEvent::MouseMove, QPointF(column * 8 + 4, row * 8 + 4), Qt::NoButton,
                  step % 2 ? Qt::LeftButton : Qt::RightButton);
        QCoreApplication::processEvents();
    }
    if (painted.count < state.iterations()) {
        state.SkipWithError("a drag event did not redraw its cell");
    }
}
BENCHMARK(gridDragEvent)->Unit(benchmark::kMicrosecond)->UseRealTime();

void chartDragStep(benchmark::State& state) {
    BenchSupport::widgetApplication();
    PowerLinesSetViewController editor;
    editor.resize(860, 500);
    editor.show();
    QCoreApplication::processEvents();
    const auto record = std::make_shared<Parameter>(
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, std::vector<std::uint16_t>(10, 50), TemperatureLine(0),
        TemperatureLine(0), TemperatureLine(0), std::vector<double>(10, 3));
    editor.setParameter(record);
    LineChartView* chart = editor.chartView();
    QWidget* viewport = chart->viewport();
    const QPointF low = chart->positionOf(QPointF(2.0, 30));
    const QPointF high = chart->positionOf(QPointF(2.0, 80));
    sendMouse(viewport, QEvent::MouseButtonPress, low, Qt::LeftButton, Qt::LeftButton);
    PaintCounter painted(viewport);
    bool up = false;
    for (auto _ : state) {
        up = !up;
        const int before = painted.count;
        sendMouse(viewport, QEvent::MouseMove, up ? high : low, Qt::NoButton, Qt::LeftButton);
        // The scene takes the change and the view draws it.
        QCoreApplication::processEvents();
        if (painted.count == before) {
            viewport->repaint();
        }
    }
    sendMouse(viewport, QEvent::MouseButtonRelease, low, Qt::LeftButton, Qt::NoButton);
    if (record->powerLine[3] < 25 || record->powerLine[3] > 85) {
        state.SkipWithError("the drag did not reach the point");
    }
}
BENCHMARK(chartDragStep)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
