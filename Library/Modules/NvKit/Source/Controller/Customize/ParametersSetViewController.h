#pragma once

// The coil parameters tab: the temperature coefficient (TCR) and the power of each coil material (Ni,
// Ti, Ss, M1, M2), each in a text field with a stepper, and the display brightness in a field with a
// slider. It edits the shared parameter record in place; the customisation page writes it.
//
// A field's tag names its limits and the value it edits:
//   10001 .. 10005  TCR of Ni, Ti, Ss, M1, M2      limits maxTcr* / minTcr*
//   10006           brightness                      16 / 0 (a level, for DFU devices with a table)
//   20001 .. 20005  power of Ni, Ti, Ss, M1, M2    limits maxPower / minPower
// - Typing clamps the number at once (text that is no number counts as 0), shows it and stores it.
// - A stepper or the slider sets its field; then every field is copied into the record.
// - Each field's placeholder is "(max, min)" of its limits.
// - The limits, and which of the TCR and power groups show, come from the registry's current device, at
//   load and on every change of it; without a device everything stays as it was (at first the default
//   limits).
// - For a DFU device with a brightness table, the brightness field and slider show a level: the index
//   of the first table entry at or above the stored value; a level stores its entry (plus 0.1, whole).
//   Otherwise they show and store the stored value itself.
// Main thread only.

#include "NvKit/Source/Controller/Customize/ParametersViewControllerDelegate.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QGroupBox;
class QLineEdit;
class QSlider;

namespace Ui {
class ParametersSetViewController;
}

namespace NvKit {

class NvStepper;
struct NvDeviceMaxMinParameter;

class ParametersSetViewController : public QWidget, public ParametersViewControllerDelegate {
    Q_OBJECT
public:
    explicit ParametersSetViewController(QWidget* parent = nullptr);
    ~ParametersSetViewController() override;

    std::shared_ptr<Parameter> parameter() const override { return record; }
    // Stores the record and fills the fields from it (empties them for none).
    void setParameter(std::shared_ptr<Parameter> parameter) override;

    // The limits in use.
    NvDeviceMaxMinParameter maxMinParameter() const;

    // The text field of a tag, and its stepper (none for the brightness field); null for other tags.
    QLineEdit* field(int tag) const;
    NvStepper* stepper(int tag) const;
    QSlider* displaySlider() const;
    QGroupBox* tcrSetBox() const;
    QGroupBox* powerSetBox() const;
    QGroupBox* displaySetBox() const;

    // The brightness mapping, device value to level and back.
    std::uint16_t oldDisplayToNew(std::uint16_t value) const;
    std::uint16_t newDisplayToOld(std::uint16_t value) const;

public slots:
    void handleDeviceConnectedChange();
    void maxMinUpdate();
    void updateStepper();
    void updateParas();

private:
    void initNotification();
    void fillPage();
    // (max, min) of a tag.
    std::pair<int, int> getMaxMin(int tag) const;
    void stepChangeHandle(int tag);
    void displayChangeHandle(int value);
    void controlTextDidChange(QLineEdit* field);
    void store(int tag, int value);
    std::optional<std::vector<double>> brightnessTable() const;
    void endEditing();

    std::unique_ptr<Ui::ParametersSetViewController> ui;
    std::shared_ptr<Parameter> record;
    std::unique_ptr<NvDeviceMaxMinParameter> limits;
};

} // namespace NvKit
