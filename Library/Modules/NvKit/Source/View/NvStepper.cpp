/*
 * Keeps a whole-number value clamped to its range; the form's up and down buttons step it by the
 * single step, and only those steps emit activated().
 */
#include "NvKit/Source/View/NvStepper.h"

#include "ui_NvStepper.h"

#include <algorithm>

namespace NvKit {

NvStepper::NvStepper(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::NvStepper>()) {
    ui->setupUi(this);
    connect(ui->upButton, &QAbstractButton::clicked, this, &NvStepper::stepUp);
    connect(ui->downButton, &QAbstractButton::clicked, this, &NvStepper::stepDown);
}

NvStepper::~NvStepper() = default;

void NvStepper::setValue(int value) {
    // std::clamp needs low not above high, which setRange keeps.
    current = std::clamp(value, low, high);
}

void NvStepper::setRange(int minimum, int maximum) {
    high = maximum;
    low = std::min(minimum, maximum);
    // Re-clamps the current value into the new range.
    setValue(current);
}

void NvStepper::stepUp() {
    stepBy(1);
}

void NvStepper::stepDown() {
    stepBy(-1);
}

void NvStepper::stepBy(int steps) {
    // Done in long long so the sum cannot overflow int before the clamp; current INT_MAX stepped
    // up by 1 clamps back to high.
    const long long moved = static_cast<long long>(current) + static_cast<long long>(steps) * step;
    current = static_cast<int>(std::clamp<long long>(moved, low, high));
    emit activated();
}

} // namespace NvKit
