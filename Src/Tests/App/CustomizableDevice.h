#pragma once

// An emulated HID device as the customisation page finds it: named picture slots (twelve of 128 x 32 unless
// asked otherwise) whose pictures come from a picture stream of its own, and a memory that keeps the
// parameters and pictures written to it (so a read after a write gives what was written).

#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceMemory.h"

#include <memory>
#include <string>
#include <utility>

namespace AppTest {

struct CustomizableDevice {
    static constexpr int width = 128;

    // Every function by default, and parameter values within the emulator's limits that the editors show
    // as they are.
    static CustomizableDevice make(const Plinthkit::Bytes& functions = {1, 1, 1, 1, 1, 1, 1, 1},
                                   int height = 32, int slotCount = 12) {
        Emulator::DeviceState state;
        state.identity.modelName = "EMU-1";
        state.identity.lcdHeight = static_cast<std::uint16_t>(height);
        state.supportFunctionReply = functions;
        for (int slot = 1; slot <= slotCount; ++slot) {
            state.pictureNames.push_back("Picture " + std::to_string(slot));
        }
        state.pictureStream = patternStream(bytesPerPicture(height) * static_cast<std::size_t>(slotCount));
        CustomizableDevice device{std::make_shared<Emulator::DeviceEmulator>(state), nullptr, height};
        Emulator::StoredParameters stored;
        stored.lcdLight = 9;
        device.memory = Emulator::DeviceMemory::install(*device.emulator, stored);
        return device;
    }

    static std::size_t bytesPerPicture(int height) { return static_cast<std::size_t>(width * height / 8); }

    // Pictures that are neither blank nor alike: each byte of the stream its own.
    static Plinthkit::Bytes patternStream(std::size_t length) {
        Plinthkit::Bytes stream(length);
        for (std::size_t i = 0; i < stream.size(); ++i) {
            stream[i] = static_cast<std::uint8_t>((i * 37 + i / 97) & 0xFF);
        }
        return stream;
    }

    // Where the device's stream keeps the pixel at column x, row y of slot `slot` (counted from 0): the
    // page-packed byte, each byte sent bit-reversed.
    std::pair<std::size_t, std::uint8_t> bitOf(int slot, int x, int y) const {
        const std::size_t byte = static_cast<std::size_t>(slot) * bytesPerPicture(height) +
                                 static_cast<std::size_t>((y / 8) * width + x);
        return {byte, static_cast<std::uint8_t>(0x80 >> (y % 8))};
    }

    Plinthkit::Bytes pictureStream() const { return emulator->snapshot().pictureStream; }

    std::shared_ptr<Emulator::DeviceEmulator> emulator;
    std::shared_ptr<Emulator::DeviceMemory> memory;
    int height = 32;
};

} // namespace AppTest
