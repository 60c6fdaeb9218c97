#pragma once

// What the firmware page's tests write and plug in: signed packages for the emulated model (257), the
// resource folder that verifies and decrypts them, and an emulated HID device with both flash memories
// whose finished program boots as a firmware that calls itself "EMU-1 v2".

#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceFlash.h"
#include "NvKit/Tests/HidDevice/FirmwarePackage.h"
#include "NvKit/Tests/RomFixtures.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AppTest::Firmware {

using Plinthkit::Bytes;

constexpr std::uint32_t base = 0x0800'0000;
constexpr std::size_t recordSize = 48;

inline Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    }
    return bytes;
}

inline Bytes bytesOf(const QByteArray& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// A firmware image of `count` records laid end to end from `base`, every third one encrypted.
struct Image {
    explicit Image(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            Bytes data = pattern(recordSize, static_cast<std::uint8_t>(i));
            Plinthkit::append(bytes, data);
            records.push_back(
                {static_cast<std::uint32_t>(base + i * recordSize), std::move(data), i % 3 == 0});
        }
    }
    // The ROM image file of a package.
    Bytes file() const {
        return bytesOf(NvKit::Testing::FirmwarePackage::imageFile(
            base, static_cast<std::uint32_t>(bytes.size()), records));
    }
    std::vector<NvKit::Testing::ImageRecord> records;
    Bytes bytes;
};

// The key that verifies the test packages and the installation settings that decrypt their records.
inline void writeResources(const std::filesystem::path& folder) {
    NvKitTest::writeFile(folder / "AppPublic.pem", NvKit::asBytes(NvKitTest::TestKey::shared().publicPem()));
    NvKitTest::writeFile(folder / "installation.json",
                         bytesOf(NvKit::Testing::FirmwarePackage::installationFile()));
}

// A package signed with the test key ("Nolvane Test", "NV-Model", version 2.0.1), holding `images` by
// content kind.
inline void writePackage(const std::filesystem::path& file, const std::map<std::string, Bytes>& images,
                         const std::string& modelIds = "[257]") {
    NvKitTest::SignedPackage package;
    package.romVersion = "2.0.1";
    package.modelIds = modelIds;
    package.content.clear();
    for (const auto& [kind, bytes] : images) {
        package.content.push_back(kind);
    }
    package.images = images;
    package.write(file);
}

struct FlashedDevice {
    // In `mode`; a reset brings it back on the same node (the in-process bus) after one enumeration.
    static FlashedDevice make(Emulator::Mode mode = Emulator::Mode::app) {
        Emulator::DeviceState state;
        state.identity.mode = mode;
        state.reset = {Emulator::ResetBehaviour::Return::sameNode, false, 1};
        auto emulator = std::make_shared<Emulator::DeviceEmulator>(state);
        Emulator::FlashSetup setup;
        setup.programFinalTag = NvKit::Testing::FirmwarePackage::tag;
        Emulator::Identity fresh = state.identity;
        fresh.mode = Emulator::Mode::app;
        fresh.modelName = "EMU-1 v2";
        setup.newFirmware = fresh;
        auto flash = Emulator::DeviceFlash::install(*emulator, setup);
        return {emulator, flash};
    }

    Bytes internal(std::size_t len) const {
        return Emulator::DeviceFlash::internalBytes(emulator->snapshot(), flash->setup(), base, len);
    }
    Bytes external(std::uint32_t addr, std::size_t len) const {
        return Emulator::DeviceFlash::externalBytes(emulator->snapshot(), addr, len);
    }
    // A whole program, booted: the application that the download wrote is running.
    bool runsNewFirmware() const {
        const auto state = emulator->snapshot();
        return flash->applicationValid() && state.identity.mode == Emulator::Mode::app &&
               state.identity.modelName == "EMU-1 v2";
    }

    std::shared_ptr<Emulator::DeviceEmulator> emulator;
    std::shared_ptr<Emulator::DeviceFlash> flash;
};

} // namespace AppTest::Firmware
