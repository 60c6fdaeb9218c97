#include "NvKit/Source/Controller/ProgressViewController.h"

#include "Plinthkit/Source/CommonUtil/Window/ViewLayer.h"
#include "ui_ProgressViewController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

namespace NvKit {

ProgressViewController::ProgressViewController(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ProgressViewController>()) {
    ui->setupUi(this);
    // A sheet has no close button of its own.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QGuiApplication::applicationDisplayName());
    // Its own edge, so that it stands apart from the page under it also where the window system draws no
    // frame around a sheet.
    auto& layer = Plinthkit::ViewLayer::ensure(this);
    layer.setBorderColor(QColor("#a5a5a5"));
    layer.setBorderWidth(1.0);
    ui->progressLabel->setHidden(!percentShown);
}

ProgressViewController::~ProgressViewController() = default;

void ProgressViewController::setProgress(double progress) {
    value = progress;
    QProgressBar* bar = ui->progressBar;
    // The bar holds whole steps and ignores values outside its range: it fills only as far as the
    // progress has really come (99.6 is not yet full).
    const double step = std::isfinite(progress) ? std::floor(progress) : 0.0;
    bar->setValue(static_cast<int>(std::clamp(step, double(bar->minimum()), double(bar->maximum()))));
    ui->stateLabel->setText(progress == bar->maximum() ? QStringLiteral("Successed")
                                                       : QStringLiteral("Processing..."));
    ui->progressLabel->setText(QString::asprintf("%.0f", progress) + QLatin1Char('%'));
}

void ProgressViewController::setShowProgress(bool show) {
    percentShown = show;
    ui->progressLabel->setHidden(!show);
}

QProgressBar* ProgressViewController::progressBar() const {
    return ui->progressBar;
}

QLabel* ProgressViewController::stateLabel() const {
    return ui->stateLabel;
}

QLabel* ProgressViewController::progressLabel() const {
    return ui->progressLabel;
}

void ProgressViewController::keyPressEvent(QKeyEvent* event) {
    // Escape would reject the sheet while the device is still being written.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ProgressViewController::closeEvent(QCloseEvent* event) {
    // A close asked for by the window system; the caller closes the sheet with accept() or done().
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace NvKit
