#pragma once

#include "NvKit/Source/Model/Customize/NvCvImage.h"

#include <QString>
#include <memory>
#include <mutex>

namespace NvKit {

// One display picture slot of a device. Device slots count from 1; 0 is the program's placeholder row.
// The picture is set by the editor on the main thread and read by device writes on worker threads, so
// it is handed over under a lock.
class DisplayItem {
public:
    DisplayItem(int index, QString name)
        : index(index)
        , name(std::move(name)) {}
    DisplayItem(const DisplayItem&) = delete;
    DisplayItem& operator=(const DisplayItem&) = delete;

    const int index;
    const QString name;

    // The slot's picture; null when it has none (as when the slot is made).
    std::shared_ptr<NvCvImage> cvImage() const {
        std::lock_guard lock(mutex);
        return picture;
    }
    void setCvImage(std::shared_ptr<NvCvImage> image) {
        std::lock_guard lock(mutex);
        picture = std::move(image);
    }

private:
    mutable std::mutex mutex;
    std::shared_ptr<NvCvImage> picture;
};

using DisplayItemPtr = std::shared_ptr<DisplayItem>;

} // namespace NvKit
