#pragma once

// A test fixture with one emulated HID device on an in-process bus, and time-outs shortened so that a
// device that never answers costs milliseconds.

#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceMemory.h"
#include "Emulator/EmulatorTransport.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace NvKit::Testing {

using namespace std::chrono_literals;
using Emulator::countOf;
using Emulator::DeviceEmulator;
using Emulator::DeviceState;
using Emulator::Fault;
using Emulator::FaultRule;
using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using Plinthkit::Bytes;

inline Bytes u16Bytes(std::initializer_list<std::uint16_t> values) {
    Bytes bytes;
    for (const auto value : values) {
        Plinthkit::append(bytes, value);
    }
    return bytes;
}

// A fault for the matching requests: from the `at`-th on, for `times` of them (0: for ever).
inline FaultRule rule(Fault fault, std::optional<std::uint8_t> mainCmd = std::nullopt,
                      std::optional<std::uint8_t> subCmd = std::nullopt, int at = 1, int times = 1) {
    return FaultRule{fault, mainCmd, subCmd, at, times};
}

// The error a device operation ended with; no value when it succeeded.
template <typename T> std::optional<NvError> failureOf(QFuture<T> future) {
    return NvError::failureOf(std::move(future));
}

inline Bytes payloadOf(const HidPack& pack) {
    return Bytes(pack.data().begin(), pack.data().end());
}

class EmulatedBus : public ::testing::Test {
protected:
    // Plugs the device in and identifies it; the requests of the identification are forgotten.
    NvStHidDevicePtr plugAndIdentify(DeviceState state = {}) {
        device = std::make_shared<DeviceEmulator>(std::move(state));
        path = bus.plug(device);
        auto identified = HidUtils::getDevice(path);
        device->clearRequests();
        return identified;
    }

    // Plugs the device in and opens it.
    NvUsbKit::HidHandlePtr plugAndOpen(DeviceState state = {}) {
        device = std::make_shared<DeviceEmulator>(std::move(state));
        path = bus.plug(device);
        return NvUsbKit::HidPackBaseUtils::open(path);
    }

    std::vector<HidCommand> commands() const { return device->requestCommands(); }

    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({20ms, 64});
    const Plinthkit::Override<HidUtilsSettings> quickRereads = HidUtils::settings().overrideWith({1ms, 10});
    const Plinthkit::Override<NvStHidDeviceSettings> quickReboots =
        NvStHidDevice::settings().overrideWith({1ms, 30, 201});
    Emulator::EmulatorTransport bus;
    std::shared_ptr<DeviceEmulator> device;
    std::string path;
};

} // namespace NvKit::Testing
