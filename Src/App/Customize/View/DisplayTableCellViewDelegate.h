#pragma once

namespace Nolvane {

// Told by a row of the Display tab which of its buttons was pressed; `index` is the row.
class DisplayTableCellViewDelegate {
public:
    virtual ~DisplayTableCellViewDelegate() = default;

    virtual void editImage(int index) = 0;
    virtual void resetImageToDefault(int index) = 0;
};

} // namespace Nolvane
