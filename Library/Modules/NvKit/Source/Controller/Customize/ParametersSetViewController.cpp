/*
 * Drives the coil parameters tab from one table of ten coil entries. Each entry links a tag to its
 * field, its stepper, its record member and its limits through pointers to members, so setup,
 * limits, filling and saving are all loops over that table. Typing goes through
 * controlTextDidChange, which clamps, stores one value and resyncs the steppers. A stepper or the
 * slider writes its field, and then updateParas copies every field into the record. Device-change
 * notifications reload the limits and the group visibility, and brightness passes through
 * oldDisplayToNew and newDisplayToOld, which use a DFU device's table when one exists.
 */
#include "NvKit/Source/Controller/Customize/ParametersSetViewController.h"

#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceList.h"
#include "NvKit/Source/Model/Device/NvDeviceMaxMinParameter.h"
#include "NvKit/Source/Model/Device/NvDfuDevice.h"
#include "NvKit/Source/Model/NotificationNames.h"
#include "NvKit/Source/View/NvStepper.h"
#include "Plinthkit/Source/CommonUtil/NotificationCenter.h"
#include "Plinthkit/Source/CommonUtil/Window/HexColor.h"
#include "Plinthkit/Source/CommonUtil/Window/SliderTint.h"
#include "ui_ParametersSetViewController.h"

#include <QApplication>
#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace NvKit {

namespace {

using Form = Ui::ParametersSetViewController;
using Limits = NvDeviceMaxMinParameter;

// The brightness field's tag has no coilFields entry, so field, getMaxMin and store test for it
// before searching the table.
constexpr int displayTag = 10006;
// The brightness field allows levels or values 0 through 16.
constexpr int maxDisplay = 16;
constexpr int minDisplay = 0;

// The ten coil fields: tag, field and stepper, the record value they edit and their limits.
struct CoilField {
    int tag;
    QLineEdit* Form::*field;
    NvStepper* Form::*stepper;
    // group picks tcrValue or powerValue in the record and value picks the coil within it, so
    // (*record).*group.*value names one 16-bit number; field and stepper resolve against the
    // generated form, max and min against the limits.
    ParameterValue Parameter::*group;
    std::uint16_t ParameterValue::*value;
    std::uint16_t Limits::*max;
    std::uint16_t Limits::*min;
};

// Lookups go by tag, so the order only matters for the loops. Each TCR entry has its own limit
// pair, while all five power entries share maxPower and minPower.
const std::array<CoilField, 10> coilFields{{
    {10001, &Form::tcrNiValueLabel, &Form::tcrNiStepper, &Parameter::tcrValue, &ParameterValue::ni,
     &Limits::maxTcrNi, &Limits::minTcrNi},
    {10002, &Form::tcrTiValueLabel, &Form::tcrTiStepper, &Parameter::tcrValue, &ParameterValue::ti,
     &Limits::maxTcrTi, &Limits::minTcrTi},
    {10003, &Form::tcrSsValueLabel, &Form::tcrSsStepper, &Parameter::tcrValue, &ParameterValue::ss,
     &Limits::maxTcrSs, &Limits::minTcrSs},
    {10004, &Form::tcrM1ValueLabel, &Form::tcrM1Stepper, &Parameter::tcrValue, &ParameterValue::m1,
     &Limits::maxTcrM1, &Limits::minTcrM1},
    {10005, &Form::tcrM2ValueLabel, &Form::tcrM2Stepper, &Parameter::tcrValue, &ParameterValue::m2,
     &Limits::maxTcrM2, &Limits::minTcrM2},
    {20001, &Form::powerNiValueLabel, &Form::powerNiStepper, &Parameter::powerValue, &ParameterValue::ni,
     &Limits::maxPower, &Limits::minPower},
    {20002, &Form::powerTiValueLabel, &Form::powerTiStepper, &Parameter::powerValue, &ParameterValue::ti,
     &Limits::maxPower, &Limits::minPower},
    {20003, &Form::powerSsValueLabel, &Form::powerSsStepper, &Parameter::powerValue, &ParameterValue::ss,
     &Limits::maxPower, &Limits::minPower},
    {20004, &Form::powerM1ValueLabel, &Form::powerM1Stepper, &Parameter::powerValue, &ParameterValue::m1,
     &Limits::maxPower, &Limits::minPower},
    {20005, &Form::powerM2ValueLabel, &Form::powerM2Stepper, &Parameter::powerValue, &ParameterValue::m2,
     &Limits::maxPower, &Limits::minPower},
}};

// A linear search over the ten entries; it returns null for any unlisted tag, displayTag included.
const CoilField* coilField(int tag) {
    const auto found = std::find_if(coilFields.begin(), coilFields.end(),
                                    [tag](const CoilField& f) { return f.tag == tag; });
    return found == coilFields.end() ? nullptr : &*found;
}

// The whole number a field's text starts with, as a text field reads it: leading blanks skipped, an
// optional sign, then digits; 0 without digits. Far past any 16-bit value it stops growing.
long long integerValue(const QString& text) {
    // Capping at 10^12 keeps value * 10 + digit far inside long long for any number of digits,
    // e.g. "99999999999999" reads as 1'000'000'000'000.
    constexpr long long saturated = 1'000'000'000'000LL;
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace()) {
        ++at;
    }
    // A sign with no digits after it still yields 0, e.g. "-" or " +x".
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    long long value = 0;
    // Only ASCII digits count, and reading stops at the first other character, so "12abc" gives 12
    // and "abc" gives 0.
    for (; at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at) {
        value = std::min(saturated, value * 10 + (text[at].unicode() - u'0'));
    }
    return negative ? -value : value;
}

// The saturated value does not fit an int, so clamping is needed: 10^12 becomes INT_MAX.
int toInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Max comes first, e.g. max 300 and min 100 give "(300, 100)".
QString placeholder(int max, int min) {
    return QStringLiteral("(%1, %2)").arg(max).arg(min);
}

} // namespace

// limits starts as a copy of Limits::defaultValue(), so getMaxMin and maxMinUpdate work before any
// device is seen.
ParametersSetViewController::ParametersSetViewController(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Form>())
    , limits(std::make_unique<Limits>(Limits::defaultValue())) {
    ui->setupUi(this);
    Plinthkit::setCustomColor(ui->displaySlider, Plinthkit::colorFromHex(QStringLiteral("737373")));
    // The slider's range matches the brightness limits, 0 through 16.
    ui->displaySlider->setRange(minDisplay, maxDisplay);
    for (const CoilField& coil : coilFields) {
        QLineEdit* edit = ui.get()->*coil.field;
        // textEdited fires only on user edits, not on setText, so the setText calls in this class
        // never loop back into this handler.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { controlTextDidChange(edit); });
        connect(ui.get()->*coil.stepper, &NvStepper::activated, this,
                [this, tag = coil.tag] { stepChangeHandle(tag); });
    }
    // controlTextDidChange reads the edit's "tag" property to find its limits and target, so each
    // connected edit must carry one of the listed tags.
    connect(ui->displayLabel, &QLineEdit::textEdited, this,
            [this] { controlTextDidChange(ui->displayLabel); });
    // valueChanged also fires on setValue, which is why updateStepper blocks the slider's signals
    // while it sets the slider.
    connect(ui->displaySlider, &QSlider::valueChanged, this,
            &ParametersSetViewController::displayChangeHandle);
    initNotification();
    // The limits in force show from the start, the default ones until a device is known.
    maxMinUpdate();
    // If there is no current device, this returns early and the default limits shown just above
    // stay in force.
    handleDeviceConnectedChange();
}

ParametersSetViewController::~ParametersSetViewController() = default;

void ParametersSetViewController::initNotification() {
    // Ends with the page.
    Plinthkit::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::deviceConnectedStateChangeNotificationName,
        Plinthkit::NotificationCenter::Delivery::mainThread,
        [this](const Plinthkit::Notification&) { handleDeviceConnectedChange(); }, this);
}

// Returns a copy, so callers cannot change the limits in use.
NvDeviceMaxMinParameter ParametersSetViewController::maxMinParameter() const {
    return *limits;
}

QLineEdit* ParametersSetViewController::field(int tag) const {
    if (tag == displayTag) {
        return ui->displayLabel;
    }
    const CoilField* coil = coilField(tag);
    return coil != nullptr ? ui.get()->*coil->field : nullptr;
}

// displayTag has no coil entry, so it gets null, like an unknown tag.
NvStepper* ParametersSetViewController::stepper(int tag) const {
    const CoilField* coil = coilField(tag);
    return coil != nullptr ? ui.get()->*coil->stepper : nullptr;
}

QSlider* ParametersSetViewController::displaySlider() const {
    return ui->displaySlider;
}

QGroupBox* ParametersSetViewController::tcrSetBox() const {
    return ui->tcrSetBox;
}

QGroupBox* ParametersSetViewController::powerSetBox() const {
    return ui->powerSetBox;
}

QGroupBox* ParametersSetViewController::displaySetBox() const {
    return ui->displaySetBox;
}

// The pointer is shared, not copied, so store and updateParas later change the caller's same
// record in place.
void ParametersSetViewController::setParameter(std::shared_ptr<Parameter> parameter) {
    record = std::move(parameter);
    fillPage();
}

void ParametersSetViewController::handleDeviceConnectedChange() {
    const NvIDevicePtr device = NvDeviceList::currentDevice();
    if (!device) {
        return;
    }
    const NvDeviceFunction functions = device->functionType();
    // Visibility changes only for devices that support customising; otherwise both boxes keep
    // whatever visibility they had, while the limits are still replaced.
    if (functions.customize()) {
        ui->tcrSetBox->setVisible(functions.tcrParameter);
        ui->powerSetBox->setVisible(functions.powerParameter);
    }
    *limits = device->maxMinParameter();
    maxMinUpdate();
}

std::pair<int, int> ParametersSetViewController::getMaxMin(int tag) const {
    if (tag == displayTag) {
        return {maxDisplay, minDisplay};
    }
    if (const CoilField* coil = coilField(tag)) {
        return {(*limits).*coil->max, (*limits).*coil->min};
    }
    // Unknown tags get (1, 0), so such a field clamps to 0 or 1.
    return {1, 0};
}

// Updates only stepper ranges and placeholders; field text already shown and the record are not
// re-clamped here.
void ParametersSetViewController::maxMinUpdate() {
    for (const CoilField& coil : coilFields) {
        const auto [max, min] = getMaxMin(coil.tag);
        (ui.get()->*coil.stepper)->setRange(min, max);
        (ui.get()->*coil.field)->setPlaceholderText(placeholder(max, min));
    }
}

// With no record, every field is emptied, and updateStepper then reads 0 from the empty text.
void ParametersSetViewController::fillPage() {
    for (const CoilField& coil : coilFields) {
        (ui.get()->*coil.field)
            ->setText(record ? QString::number((*record).*coil.group.*coil.value) : QString());
    }
    ui->displayLabel->setText(record ? QString::number(oldDisplayToNew(record->lcdLigth)) : QString());
    updateStepper();
}

void ParametersSetViewController::updateStepper() {
    for (const CoilField& coil : coilFields) {
        (ui.get()->*coil.stepper)->setValue(toInt(integerValue((ui.get()->*coil.field)->text())));
    }
    // Without the blocker, setting the slider would run displayChangeHandle, which calls
    // updateParas and writes every field into the record.
    const QSignalBlocker quiet(ui->displaySlider);
    ui->displaySlider->setValue(toInt(integerValue(ui->displayLabel->text())));
}

// Rewrites all eleven values from the field text at once; an empty field is read as 0 before
// fieldValue converts it.
void ParametersSetViewController::updateParas() {
    if (!record) {
        return;
    }
    for (const CoilField& coil : coilFields) {
        (*record).*coil.group.*coil.value =
            Parameter::fieldValue(double(integerValue((ui.get()->*coil.field)->text())));
    }
    // For a DFU device with a table, the field holds a level, so it is mapped back to a device
    // value before storing.
    record->lcdLigth = newDisplayToOld(Parameter::fieldValue(double(integerValue(ui->displayLabel->text()))));
}

// Unlike updateParas, this writes only the one value of the edited tag; unknown tags are ignored.
void ParametersSetViewController::store(int tag, int value) {
    if (!record) {
        return;
    }
    if (tag == displayTag) {
        record->lcdLigth = newDisplayToOld(Parameter::fieldValue(value));
    } else if (const CoilField* coil = coilField(tag)) {
        (*record).*coil->group.*coil->value = Parameter::fieldValue(value);
    }
}

void ParametersSetViewController::controlTextDidChange(QLineEdit* edit) {
    const int tag = edit->property("tag").toInt();
    const auto [max, min] = getMaxMin(tag);
    const long long typed = integerValue(edit->text());
    // Limits are 16-bit values, so the clamped number is one too.
    const int value = static_cast<int>(Limits::clamp(double(typed), min, max));
    edit->setText(QString::number(value));
    store(tag, value);
    // This runs after store, so the steppers and the slider show the clamped text; it resets every
    // stepper, not just this field's.
    updateStepper();
}

void ParametersSetViewController::endEditing() {
    QWidget* focused = QApplication::focusWidget();
    // Focus is cleared only inside this page's window, so a stepper or slider change ends typing
    // in a field without touching other windows.
    if (focused != nullptr && focused->window() == window()) {
        focused->clearFocus();
    }
}

void ParametersSetViewController::stepChangeHandle(int tag) {
    const CoilField* coil = coilField(tag);
    (ui.get()->*coil->field)->setText(QString::number((ui.get()->*coil->stepper)->value()));
    endEditing();
    updateParas();
}

// value is a slider position, i.e. a level for a DFU device with a table; updateParas maps it back
// through newDisplayToOld.
void ParametersSetViewController::displayChangeHandle(int value) {
    ui->displayLabel->setText(QString::number(value));
    endEditing();
    updateParas();
}

std::optional<std::vector<double>> ParametersSetViewController::brightnessTable() const {
    // A table is used only when the record says DFU and the current device really is an
    // NvDfuDevice; otherwise, or when that device has no table, there is no mapping.
    if (!record || record->deviceType() != UsbType::dfu) {
        return std::nullopt;
    }
    const auto device = std::dynamic_pointer_cast<NvDfuDevice>(NvDeviceList::currentDevice());
    return device ? device->lcdLightTable() : std::nullopt;
}

// With the table {0, 10.5, 30}, a stored 10 gives level 1, because 10.5 is the first entry at or
// above it; 31 is above every entry and is returned unchanged.
std::uint16_t ParametersSetViewController::oldDisplayToNew(std::uint16_t value) const {
    const auto table = brightnessTable();
    if (!table) {
        return value;
    }
    const auto found =
        std::find_if(table->begin(), table->end(), [value](double entry) { return entry >= value; });
    if (found == table->end()) {
        return value;
    }
    return Parameter::fieldValue(double(found - table->begin()));
}

std::uint16_t ParametersSetViewController::newDisplayToOld(std::uint16_t value) const {
    const auto table = brightnessTable();
    // A level past the table's end is stored as the number itself.
    if (!table || value >= table->size()) {
        return value;
    }
    // With the table {0, 10.5, 30}, level 1 gives trunc(10.5 + 0.1) = 10 before fieldValue, so a
    // stored 10 survives the round trip through oldDisplayToNew.
    return Parameter::fieldValue(std::trunc((*table)[value] + 0.1));
}

} // namespace NvKit
