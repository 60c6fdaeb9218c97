#pragma once

// The devices of a whole-program run, on the mock USB bus of this process (which must own the umockdev
// test bed before the program starts; the program inherits its preload):
//
//   HID   an emulated device in application mode (0483:5750, model 257 "EMU-1") with every function, twelve
//         named 128x32 pictures and parameters that it keeps as they are written, and both flash memories;
//         a firmware update switches it to its bootloader and back, each time on a new hidraw node, and a
//         finished firmware boots as "EMU-1 v2".
//   DFU   an emulated DfuSe device (0483:df11, ver 0d87: model 54 of the shipped device table, "Lumen 60")
//         that Debian's dfu-util drives: 256 KiB of internal flash in 2 KiB pages on alt 0, option bytes
//         on alt 1, holding what a device from the factory holds where the model table says: the model's
//         twelve default pictures and a parameter block within its limits.
//
// And the files a user would bring: a resource folder for the device library (the shipped files, with a
// test key and installation settings so that the test packages verify and decrypt), a signed firmware
// package for the HID device and a DfuSe file for the DFU device.

#include "DfuEmulator/DfuSeDevice.h"
#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceFlash.h"
#include "Emulator/DeviceMemory.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "ReenumeratingDevice.h"
#include "UmockdevHarness.h"

#include <QString>
#include <memory>
#include <optional>

namespace Harness {

using Plinthkit::Bytes;

class EmulatedDevices {
public:
    static constexpr std::uint32_t hidFlashBase = 0x0800'0000;
    static constexpr std::uint32_t dfuFlashBase = 0x0800'0000;
    // Where model 54 keeps its parameter block and its pictures (DevicesInfos.json).
    static constexpr std::uint32_t dfuParameters = 0x0803'F800;
    static constexpr std::uint32_t dfuPictures = 0x0803'A000;
    static constexpr std::uint32_t dfuPictureStride = 1024;
    static constexpr int pictureCount = 12;
    // A 128x32 picture, page-packed.
    static constexpr std::size_t pictureBytes = 128 * 32 / 8;

    EmulatedDevices();
    ~EmulatedDevices();

    // Plugs the HID device in (again: it keeps its state and comes back in the mode it was left in).
    void plugHid();
    // Pulls it out, as a user pulls the cable: a transfer in flight fails.
    void unplugHid();
    bool hidPlugged() const { return hidNode.has_value(); }
    // The nodes it has had since it was last plugged in.
    std::vector<std::string> hidNodes() const;

    void plugDfu();
    void unplugDfu();
    bool dfuPlugged() const { return dfuId.has_value(); }

    Emulator::DeviceEmulator& hid() const { return *hidEmulator; }
    Emulator::DeviceMemory& hidMemory() const { return *memory; }
    // The pictures as the HID device keeps them: one stream, picture after picture.
    Bytes hidPictures() const;
    // The firmware that the HID device's internal flash holds from its start, `length` bytes.
    Bytes hidFirmware(std::size_t length) const;
    Bytes hidExternal(std::uint32_t address, std::size_t length) const;
    // Whether the HID device runs the firmware that a finished update wrote.
    bool hidRunsNewFirmware() const;
    const Emulator::FlashCounters hidFlashCounters() const;
    DfuEmulator::DfuSeDevice& dfu() const { return *dfuDevice; }

    // Fills `folder` with the device library's resources for the run; gives `folder`.
    static QString writeResources(const QString& folder);
    // A signed package for the HID device: a firmware image of `records` 48-byte records and an
    // external-flash image of `externalBytes` bytes. What is written where: firmwareImage() and
    // externalImage() with the same arguments.
    static void writePackage(const QString& file, std::size_t records, std::size_t externalBytes);
    static Bytes firmwareImage(std::size_t records);
    static Bytes externalImage(std::size_t bytes);
    // A DfuSe file for the DFU device that writes `image` at the start of its flash.
    static void writeDfuSeFile(const QString& file, const Bytes& image);
    // What the DFU device holds when it is made: the model's default picture of slot `slot` (from 0),
    // page-packed, and its parameters.
    static Bytes dfuFactoryPicture(int slot);
    static NvKit::Parameter dfuFactoryParameters();
    // The bytes of a made-up firmware for the DFU device.
    static Bytes dfuImage(std::size_t bytes);

private:
    NolvaneTest::UmockdevHarness& bus;
    std::shared_ptr<Emulator::DeviceEmulator> hidEmulator;
    std::shared_ptr<Emulator::DeviceFlash> flash;
    std::shared_ptr<Emulator::DeviceMemory> memory;
    std::optional<NolvaneTest::ReenumeratingDevice> hidNode;
    std::shared_ptr<DfuEmulator::DfuSeDevice> dfuDevice;
    std::optional<NolvaneTest::UmockdevHarness::DeviceId> dfuId;
};

} // namespace Harness
