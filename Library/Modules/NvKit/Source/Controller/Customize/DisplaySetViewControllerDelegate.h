#pragma once

namespace NvKit {

// Told by the picture editor sheet which picture slot its OK has just changed.
class DisplaySetViewControllerDelegate {
public:
    virtual ~DisplaySetViewControllerDelegate() = default;

    // `index`: the sheet's imageIndex, the slot's position in the device's pictures().
    virtual void reloadImage(int index) = 0;
};

} // namespace NvKit
