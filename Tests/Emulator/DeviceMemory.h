#pragma once

// Makes an emulated device keep what is written to it, as a real one does: the parameters (read back by
// the parameter reads) and the pictures (the sections written become the picture stream that is read).
// Installed as request handlers, so faults of the emulator still apply to every one of these requests.
//
// Parameter requests (u16 values, little-endian, in device units):
//   0C/00 TCR read, 0B/00 TCR write          five values, in the order ss, ni, ti, M1, M2
//   0C/01 power read, 0B/01 power write      five values in tenths of a watt, same order
//   0E/10 brightness read, 0E/00 its write   one value
//   0A/00 power curve read, 09/00 its write  ten values in tenths of a watt
//   0A/02..04 temperature curves, 09/02..04  unit (0 Celsius, 1 Fahrenheit), then ten points
//   0A/05 voltage curve, 09/05 its write     ten values in hundredths of a volt
//   11/01 parameter start, 11/00 end         acknowledged; the counts are kept
// A write that comes without a start before it, or with a payload of the wrong length, is refused with
// the negative acknowledgement and changes nothing.
//
// Picture requests: 07/00 [section, data...] appends data to the pending picture (sections must come
// numbered 0, 1, 2, ... modulo 256, otherwise the negative acknowledgement); 07/FF makes the pending
// bytes the picture stream. A section 0 that is not the next number starts a new pending picture, so a
// write that failed part-way does not refuse the next one. (A write cut off right after a multiple of
// 256 sections cannot be told from a long one that goes on: its 0 continues the pending picture.)

#include "Emulator/DeviceEmulator.h"

#include <array>
#include <memory>
#include <mutex>

namespace Emulator {

struct StoredParameters {
    std::array<std::uint16_t, 5> tcr{100, 200, 300, 400, 500};
    std::array<std::uint16_t, 5> power{250, 200, 150, 100, 50};
    std::uint16_t lcdLight = 80;
    std::array<std::uint16_t, 10> powerLine{100, 120, 140, 160, 180, 200, 220, 240, 260, 280};
    std::array<std::array<std::uint16_t, 11>, 3> temperatureLines{{
        {0, 200, 210, 220, 230, 240, 250, 260, 270, 280, 290},
        {0, 300, 300, 300, 300, 300, 300, 300, 300, 300, 300},
        {1, 400, 410, 420, 430, 440, 450, 460, 470, 480, 490},
    }};
    std::array<std::uint16_t, 10> voltageLine{300, 310, 320, 330, 340, 350, 360, 370, 380, 390};
    int starts = 0;
    int ends = 0;
    bool writing = false;

    // The parameters alone, not how the writes went.
    bool sameValues(const StoredParameters& other) const {
        return tcr == other.tcr && power == other.power && lcdLight == other.lcdLight &&
               powerLine == other.powerLine && temperatureLines == other.temperatureLines &&
               voltageLine == other.voltageLine;
    }
};

class DeviceMemory {
public:
    // Installs the handlers on `device`; the memory lives as long as the device keeps them.
    static std::shared_ptr<DeviceMemory> install(DeviceEmulator& device, StoredParameters initial = {});

    StoredParameters parameters() const;
    void setParameters(const StoredParameters& parameters);
    // How many picture sections the last picture write brought.
    int sectionsWritten() const;

private:
    mutable std::mutex mutex;
    StoredParameters stored;
    Bytes pendingPicture;
    int sections = 0;
    int lastSections = 0;
};

} // namespace Emulator
