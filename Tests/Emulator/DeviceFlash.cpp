/*
 * Emulates a device's internal and external flash behind the emulator's request handlers.
 * `install` fills both memories in the device state with the old content, then routes six commands
 * and the reset hook to one shared object. Each handler checks the device's mode, parses the
 * payload and checks the range against the memory. It then either changes bytes and counts a
 * success, or refuses and counts a refusal. The flash bytes live in DeviceState; the counters, the
 * busy budget and the two application flags live here under one mutex.
 */
#include "Emulator/DeviceFlash.h"

#include <algorithm>
#include <utility>

namespace Emulator {
namespace {

struct Range {
    std::uint64_t addr;
    std::uint64_t len;
};

// Parses an erase payload of exactly 8 bytes: the address at offset 0 and the length at offset 4.
// A payload too short for either read, or longer than 8 bytes, gives none. A zero length passes
// and later erases nothing.
std::optional<Range> eraseRange(const HidPack& request) {
    const auto addr = Plinthkit::readNum<std::uint32_t>(request.data(), 0);
    const auto len = Plinthkit::readNum<std::uint32_t>(request.data(), 4);
    if (!addr || !len || request.data().size() != 8) {
        return std::nullopt;
    }
    return Range{*addr, *len};
}

// Where a range lies inside a memory of `size` bytes that starts at `base`; none when it does not fit.
std::optional<std::size_t> offsetIn(Range range, std::uint64_t base, std::size_t size) {
    // Each test is a subtraction, so no addr + len sum can overflow. Example with size 256: addr
    // base+128 with len 129 gives offset 128, but only 128 bytes are left, so none. Addr base+256
    // with len 0 still fits.
    if (range.addr < base || range.addr - base > size || range.len > size - (range.addr - base)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(range.addr - base);
}

HidPack ack(const HidPack& request) {
    return HidPack(request.command(), Bytes{HidPack::ackByte});
}

HidPack notSupported() {
    return HidPack(HidCommand::unsurport, Bytes{0x00});
}

// Takes the offset as an optional so callers can pass offsetIn's result straight in; none means
// the range did not fit and nothing is touched.
bool erase(Bytes& memory, std::optional<std::size_t> at, std::uint64_t len) {
    if (!at) {
        return false;
    }
    std::fill_n(memory.begin() + static_cast<std::ptrdiff_t>(*at), len, DeviceFlash::erased);
    return true;
}

// Writes the request's bytes (after its address) into `memory` at `base`-relative addresses, only onto
// erased bytes.
bool program(Bytes& memory, std::uint64_t base, const HidPack& request) {
    const auto addr = Plinthkit::readNum<std::uint32_t>(request.data(), 0);
    if (!addr) {
        return false;
    }
    // The address read succeeded, so the payload has at least 4 bytes. An address with no data
    // after it is a zero-length write that fits, changes nothing and is acknowledged.
    const auto data = request.data().subspan(4);
    const auto at = offsetIn(Range{*addr, data.size()}, base, memory.size());
    if (!at) {
        return false;
    }
    const auto target = memory.begin() + static_cast<std::ptrdiff_t>(*at);
    // Every target byte must still be erased; one unerased byte refuses the whole write, so no
    // write is partly applied.
    if (!std::all_of(target, target + static_cast<std::ptrdiff_t>(data.size()),
                     [](std::uint8_t byte) { return byte == DeviceFlash::erased; })) {
        return false;
    }
    std::copy(data.begin(), data.end(), target);
    return true;
}

} // namespace

DeviceFlash::DeviceFlash(FlashSetup setup)
    : config(std::move(setup))
    , busyLeft(config.busyErases) {}

std::shared_ptr<DeviceFlash> DeviceFlash::install(DeviceEmulator& device, FlashSetup setup) {
    // Built with new because the constructor is private, so make_shared could not call it.
    auto flash = std::shared_ptr<DeviceFlash>(new DeviceFlash(std::move(setup)));
    device.update([&](DeviceState& state) {
        // Both memories start as old content, so any write before an erase is refused.
        state.internalFlash.assign(flash->config.internalSize, flash->config.oldContent);
        state.externalFlash.assign(flash->config.externalSize, flash->config.oldContent);
    });
    using Step = std::vector<HidPack> (DeviceFlash::*)(const HidPack&, DeviceState&);
    // Binds a member function to a command. The handler keeps a copy of the shared pointer, so
    // this object lives as long as the device keeps its handlers.
    const auto handle = [&](HidCommand command, Step step) {
        device.setHandler(command, [flash, step](const HidPack& request, DeviceState& state) {
            return (flash.get()->*step)(request, state);
        });
    };
    handle(HidCommand::eraseFlash, &DeviceFlash::eraseInternal);
    handle(HidCommand::writeFlash, &DeviceFlash::writeInternal);
    handle(HidCommand::writeProgramFinal, &DeviceFlash::programFinal);
    handle(HidCommand::eraseExFlash, &DeviceFlash::eraseExternal);
    handle(HidCommand::writeExFlash, &DeviceFlash::writeExternal);
    handle(HidCommand::writeExFlashFinal, &DeviceFlash::externalFinal);
    device.setResetHook([flash](bool toApp, DeviceState& state) { flash->reset(toApp, state); });
    return flash;
}

FlashCounters DeviceFlash::counters() const {
    std::lock_guard lock(mutex);
    return count;
}

bool DeviceFlash::applicationValid() const {
    std::lock_guard lock(mutex);
    return appValid;
}

void DeviceFlash::setBusyErases(int value) {
    std::lock_guard lock(mutex);
    busyLeft = value;
}

// Static, so a test can read from a snapshot; the setup supplies the base address. An out-of-range
// request gives an empty result, as a zero length also does.
Bytes DeviceFlash::internalBytes(const DeviceState& state, const FlashSetup& setup, std::uint32_t addr,
                                 std::size_t len) {
    const auto at = offsetIn(Range{addr, len}, setup.internalBase, state.internalFlash.size());
    if (!at) {
        return {};
    }
    const auto begin = state.internalFlash.begin() + static_cast<std::ptrdiff_t>(*at);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(len));
}

Bytes DeviceFlash::externalBytes(const DeviceState& state, std::uint32_t addr, std::size_t len) {
    const auto at = offsetIn(Range{addr, len}, 0, state.externalFlash.size());
    if (!at) {
        return {};
    }
    const auto begin = state.externalFlash.begin() + static_cast<std::ptrdiff_t>(*at);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(len));
}

// Called only from handlers that already hold the mutex.
std::vector<HidPack> DeviceFlash::refuse(const HidPack& request) {
    ++count.refused;
    return {HidPack(request.command(), Bytes{DeviceEmulator::negativeAckByte})};
}

std::vector<HidPack> DeviceFlash::eraseInternal(const HidPack& request, DeviceState& state) {
    std::lock_guard lock(mutex);
    // The mode check comes first, so a request in the wrong mode is answered not supported and is
    // not counted as refused.
    if (state.identity.mode != Mode::bootloader) {
        return {notSupported()};
    }
    const auto range = eraseRange(request);
    if (!range || !erase(state.internalFlash,
                         offsetIn(*range, config.internalBase, state.internalFlash.size()), range->len)) {
        return refuse(request);
    }
    ++count.internalErases;
    // An erase invalidates the application and any pending fresh program until the next
    // program-final.
    appValid = false;
    freshProgram = false;
    return {ack(request)};
}

std::vector<HidPack> DeviceFlash::writeInternal(const HidPack& request, DeviceState& state) {
    std::lock_guard lock(mutex);
    if (state.identity.mode != Mode::bootloader) {
        return {notSupported()};
    }
    if (!program(state.internalFlash, config.internalBase, request)) {
        return refuse(request);
    }
    ++count.internalWrites;
    return {ack(request)};
}

std::vector<HidPack> DeviceFlash::programFinal(const HidPack& request, DeviceState& state) {
    std::lock_guard lock(mutex);
    if (state.identity.mode != Mode::bootloader) {
        return {notSupported()};
    }
    // The tag followed by one zero byte; with the default tag that is 8 bytes.
    Bytes expected(config.programFinalTag.begin(), config.programFinalTag.end());
    expected.push_back(0x00);
    // The four-iterator form also requires equal lengths, so the tag without its zero byte, or
    // with extra bytes, is refused.
    if (!std::equal(expected.begin(), expected.end(), request.data().begin(), request.data().end())) {
        return refuse(request);
    }
    ++count.programFinals;
    appValid = true;
    // Marks the program fresh so that only the next reset into the application applies
    // newFirmware.
    freshProgram = true;
    return {ack(request)};
}

std::vector<HidPack> DeviceFlash::eraseExternal(const HidPack& request, DeviceState& state) {
    std::lock_guard lock(mutex);
    if (state.identity.mode != Mode::app) {
        return {notSupported()};
    }
    // Checked before the payload is parsed, so even a malformed erase uses up a busy reply. These
    // replies are counted as busy, not as refused.
    if (busyLeft > 0) {
        --busyLeft;
        ++count.busyReplies;
        return {HidPack(request.command(), Bytes{DeviceEmulator::negativeAckByte})};
    }
    const auto range = eraseRange(request);
    if (!range || !erase(state.externalFlash, offsetIn(*range, 0, state.externalFlash.size()), range->len)) {
        return refuse(request);
    }
    ++count.externalErases;
    return {ack(request)};
}

std::vector<HidPack> DeviceFlash::writeExternal(const HidPack& request, DeviceState& state) {
    std::lock_guard lock(mutex);
    if (state.identity.mode != Mode::app) {
        return {notSupported()};
    }
    if (!program(state.externalFlash, 0, request)) {
        return refuse(request);
    }
    ++count.externalWrites;
    return {ack(request)};
}

std::vector<HidPack> DeviceFlash::externalFinal(const HidPack& request, DeviceState& state) {
    std::lock_guard lock(mutex);
    if (state.identity.mode != Mode::app) {
        return {notSupported()};
    }
    // The external final must carry no payload at all.
    if (!request.data().empty()) {
        return refuse(request);
    }
    ++count.externalFinals;
    return {ack(request)};
}

void DeviceFlash::reset(bool toApp, DeviceState& state) {
    std::lock_guard lock(mutex);
    if (!toApp) {
        return;
    }
    if (!appValid) {
        ++count.bootsWithoutApplication;
        // Forces the bootloader mode whatever the reset asked for.
        state.identity.mode = Mode::bootloader;
        return;
    }
    if (freshProgram && config.newFirmware) {
        // Takes the new identity but keeps the mode the state already holds.
        const Mode mode = state.identity.mode;
        state.identity = *config.newFirmware;
        state.identity.mode = mode;
    }
    // Cleared even without newFirmware, so a later reboot keeps the current identity.
    freshProgram = false;
}

} // namespace Emulator
