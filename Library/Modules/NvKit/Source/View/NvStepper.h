#pragma once

// A stepper: two small arrow buttons beside a field, which step a whole-number value up and down within
// its range (held down, they repeat). Setting the value or the range from code is silent; a step by the
// user changes the value and then says so with activated().

#include <QWidget>
#include <memory>

namespace Ui {
class NvStepper;
}

namespace NvKit {

class NvStepper : public QWidget {
    Q_OBJECT
public:
    explicit NvStepper(QWidget* parent = nullptr);
    ~NvStepper() override;

    int value() const { return current; }
    // Clamped to the range.
    void setValue(int value);
    int minimum() const { return low; }
    int maximum() const { return high; }
    // A minimum above the maximum makes the maximum the whole range.
    void setRange(int minimum, int maximum);
    int singleStep() const { return step; }
    void setSingleStep(int singleStep) { step = singleStep; }

public slots:
    // As the user steps: the value moves one step within the range, then activated().
    void stepUp();
    void stepDown();

signals:
    void activated();

private:
    void stepBy(int steps);

    std::unique_ptr<Ui::NvStepper> ui;
    int current = 0;
    int low = 0;
    int high = 100;
    int step = 1;
};

} // namespace NvKit
