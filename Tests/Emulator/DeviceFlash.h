#pragma once

// Gives an emulated device the two flash memories that the downloads write, with the rules a real one
// keeps. Installed as request handlers and a reset hook, so the emulator's faults still apply to every one
// of these requests.
//
// Internal flash (the firmware; bootloader mode only, the application answers not supported):
//   02/00 erase     addr u32, len u32: the range must lie inside the flash; it becomes 0xFF
//   03/00 write     addr u32, then the bytes: inside the flash and onto erased bytes only
//   06/00 final     the 7-character tag and a zero byte: must be the tag this bootloader expects
// An erase makes the application invalid until a program-final is taken. A reset into the application
// with no valid application comes back in the bootloader (there is nothing to start); with a freshly
// finished program it comes back as `newFirmware` says.
//
// External flash (application mode only, the bootloader answers not supported):
//   02/01 erase     addr u32, len u32: the first `busyErases` attempts get the negative acknowledgement
//                   (the flash is busy); then as the internal erase
//   03/01 write     addr u32, then the bytes: inside the flash and onto erased bytes only
//   03/02 final     acknowledged and counted
//   0F/01 read      the emulator's own answer, from DeviceState::externalFlash
//
// A refused request gets the negative acknowledgement and changes nothing; refusals are counted, so a
// test sees a write onto unerased flash even when the program would not notice.

#include "Emulator/DeviceEmulator.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Emulator {

struct FlashSetup {
    std::uint32_t internalBase = 0x0800'0000;
    std::size_t internalSize = 512 * 1024;
    std::size_t externalSize = 64 * 1024;
    // Byte that the flash holds before anything is erased (the old firmware and the old image).
    std::uint8_t oldContent = 0x5A;
    std::string programFinalTag = "EMUTAG1";
    int busyErases = 0;
    // What the application reports after a reset into a freshly programmed firmware (none: unchanged).
    std::optional<Identity> newFirmware;
};

struct FlashCounters {
    int internalErases = 0;
    int internalWrites = 0;
    int programFinals = 0;
    int externalErases = 0;
    int externalWrites = 0;
    int externalFinals = 0;
    int busyReplies = 0;
    // Requests refused for breaking a rule: out of range, onto unerased bytes, a wrong tag, a bad payload.
    int refused = 0;
    // Resets into the application that found no valid application.
    int bootsWithoutApplication = 0;
};

class DeviceFlash {
public:
    static constexpr std::uint8_t erased = 0xFF;

    // Fills both memories with the old content and installs the handlers on `device`.
    static std::shared_ptr<DeviceFlash> install(DeviceEmulator& device, FlashSetup setup = {});

    FlashCounters counters() const;
    // Whether the application in internal flash is whole (no erase since the last program-final).
    bool applicationValid() const;
    // Changes the number of external erases still to be refused as busy.
    void setBusyErases(int count);

    // Bytes of the internal flash at an absolute address, and of the external flash at an offset, taken
    // from the device's state.
    static Bytes internalBytes(const DeviceState& state, const FlashSetup& setup, std::uint32_t addr,
                               std::size_t len);
    static Bytes externalBytes(const DeviceState& state, std::uint32_t addr, std::size_t len);

    const FlashSetup& setup() const { return config; }

private:
    explicit DeviceFlash(FlashSetup setup);

    std::vector<HidPack> eraseInternal(const HidPack& request, DeviceState& state);
    std::vector<HidPack> writeInternal(const HidPack& request, DeviceState& state);
    std::vector<HidPack> programFinal(const HidPack& request, DeviceState& state);
    std::vector<HidPack> eraseExternal(const HidPack& request, DeviceState& state);
    std::vector<HidPack> writeExternal(const HidPack& request, DeviceState& state);
    std::vector<HidPack> externalFinal(const HidPack& request, DeviceState& state);
    void reset(bool toApp, DeviceState& state);

    std::vector<HidPack> refuse(const HidPack& request);

    const FlashSetup config;
    mutable std::mutex mutex;
    FlashCounters count;
    bool appValid = true;
    bool freshProgram = false;
    int busyLeft = 0;
};

} // namespace Emulator
