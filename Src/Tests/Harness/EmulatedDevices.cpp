/*
 * Builds both emulated devices once and keeps them for the object's whole life. The HID emulator
 * gets its flash and memory installed, and the DfuSe device is preloaded with factory pictures and
 * parameters. Plugging and unplugging only attach them to the shared mock bus or detach them, so
 * each device's state survives a replug. Read-back methods take a fresh snapshot of the HID
 * emulator on each call. The static methods write the files a user would bring from fixed
 * patterns, so that a test can compare what the devices end up holding against firmwareImage,
 * externalImage or dfuImage.
 */
#include "EmulatedDevices.h"

#include "../App/FirmwareFiles.h"
#include "DfuEmulator/DfuSeSetups.h"
#include "NvKit/Source/Model/Customize/NvCvImage.h"
#include "NvKit/Source/Utils/ImageDrawUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "NvKit/Tests/Dfu/DfuSeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace Harness {

namespace fs = std::filesystem;

namespace {

// Pictures that are neither blank nor alike: each byte of the stream its own.
Bytes pictureStream(std::size_t length) {
    Bytes stream(length);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // Without the i / 97 term the bytes would repeat every 256, twice inside each 512-byte
        // picture: i = 0 gives 0, i = 256 gives 2, and i = 97 gives (3589 + 1) & 0xFF = 6.
        stream[i] = static_cast<std::uint8_t>((i * 37 + i / 97) & 0xFF);
    }
    return stream;
}

} // namespace

EmulatedDevices::EmulatedDevices()
    : bus(NolvaneTest::UmockdevHarness::shared()) {
    Emulator::DeviceState state;
    state.identity.mode = Emulator::Mode::app;
    state.identity.modelName = "EMU-1";
    state.reset = {Emulator::ResetBehaviour::Return::sameNode, false, 1};
    // Names run from "Picture 1" to "Picture 12".
    for (int slot = 1; slot <= pictureCount; ++slot) {
        state.pictureNames.push_back("Picture " + std::to_string(slot));
    }
    // 512 bytes for each of 12 pictures: a 6144-byte stream.
    state.pictureStream = pictureStream(pictureBytes * pictureCount);
    hidEmulator = std::make_shared<Emulator::DeviceEmulator>(state);
    // A finished firmware boots as a device that calls itself "EMU-1 v2".
    Emulator::FlashSetup setup;
    setup.programFinalTag = NvKit::Testing::FirmwarePackage::tag;
    Emulator::Identity fresh = state.identity;
    fresh.modelName = "EMU-1 v2";
    setup.newFirmware = fresh;
    // The flash object keeps this setup, which hidFirmware and hidRunsNewFirmware read later.
    flash = Emulator::DeviceFlash::install(*hidEmulator, setup);
    // Parameters within the limits that the editors show as they are.
    Emulator::StoredParameters stored;
    stored.lcdLight = 9;
    // Only lcdLight is set here; the other stored parameters keep StoredParameters' default
    // values.
    memory = Emulator::DeviceMemory::install(*hidEmulator, stored);
    dfuDevice = std::make_shared<DfuEmulator::DfuSeDevice>(DfuEmulator::dfuSeSetup(DfuEmulator::pages2K()));
    // As it comes from the factory: the model's default pictures where the device table puts them, one
    // every 1024 bytes, and its parameters.
    for (int slot = 0; slot < pictureCount; ++slot) {
        // Slot 0 lands at 0x0803A000 and slot 11 at 0x0803CC00. Each packed picture fills 512 of
        // its 1024 bytes, so the second half of every slot is not preloaded.
        dfuDevice->preload(dfuPictures + static_cast<std::uint32_t>(slot) * dfuPictureStride,
                           dfuFactoryPicture(slot));
    }
    // The parameters are fixed in code, so a block that cannot be made is a logic_error and not a
    // runtime failure.
    const auto block = dfuFactoryParameters().data();
    if (!block) {
        throw std::logic_error("the DFU device's parameters make no parameter block");
    }
    // 0x0803F800 is the last 2 KiB page before 0x08040000, the end of 256 KiB of flash from
    // 0x08000000.
    dfuDevice->preload(dfuParameters, *block);
}

EmulatedDevices::~EmulatedDevices() {
    // The bus is only referenced and outlives this object, so without this explicit unplug the DFU
    // device would stay on it.
    unplugHid();
    unplugDfu();
}

void EmulatedDevices::plugHid() {
    // A second plug is a no-op. The node shares the emulator, so the device comes back in the
    // state and mode it was left in.
    if (!hidNode) {
        hidNode.emplace(hidEmulator);
    }
}

void EmulatedDevices::unplugHid() {
    // Only the node goes; hidEmulator still holds the emulator, together with its flash and
    // memory.
    hidNode.reset();
}

std::vector<std::string> EmulatedDevices::hidNodes() const {
    // Empty while the device is unplugged.
    return hidNode ? hidNode->seenNodes() : std::vector<std::string>{};
}

void EmulatedDevices::plugDfu() {
    if (!dfuId) {
        dfuId = bus.plugDfu(NolvaneTest::MockDfuDevice{}, dfuDevice);
    }
}

void EmulatedDevices::unplugDfu() {
    if (dfuId) {
        bus.unplug(*dfuId);
        // Clearing the id makes a second unplug a no-op.
        dfuId.reset();
    }
}

Bytes EmulatedDevices::hidFirmware(std::size_t length) const {
    // Reads the internal flash from hidFlashBase, through a snapshot taken at the time of the
    // call.
    return Emulator::DeviceFlash::internalBytes(hidEmulator->snapshot(), flash->setup(), hidFlashBase,
                                                length);
}

Bytes EmulatedDevices::hidExternal(std::uint32_t address, std::size_t length) const {
    return Emulator::DeviceFlash::externalBytes(hidEmulator->snapshot(), address, length);
}

bool EmulatedDevices::hidRunsNewFirmware() const {
    // A temporary FlashedDevice that shares the emulator and flash, made only to ask this
    // question.
    return AppTest::Firmware::FlashedDevice{hidEmulator, flash}.runsNewFirmware();
}

Bytes EmulatedDevices::hidPictures() const {
    return hidEmulator->snapshot().pictureStream;
}

const Emulator::FlashCounters EmulatedDevices::hidFlashCounters() const {
    return flash->counters();
}

QString EmulatedDevices::writeResources(const QString& folder) {
    QDir().mkpath(folder);
    const QDir shipped(QStringLiteral(NOLVANE_NVKIT_RESOURCES));
    for (const QFileInfo& file : shipped.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        // Symbolic links, not copies, so the folder keeps depending on the shipped resource
        // folder.
        QFile::link(file.absoluteFilePath(), QDir(folder).filePath(file.fileName()));
    }
    // The test key and settings take the place of the shipped placeholders.
    QFile::remove(QDir(folder).filePath("AppPublic.pem"));
    QFile::remove(QDir(folder).filePath("installation.json"));
    // The links were removed first, so these files are written as new files in the folder and not
    // through the links into the shipped ones.
    AppTest::Firmware::writeResources(fs::path(folder.toStdString()));
    return folder;
}

Bytes EmulatedDevices::firmwareImage(std::size_t records) {
    return AppTest::Firmware::Image(records).bytes;
}

Bytes EmulatedDevices::externalImage(std::size_t bytes) {
    return AppTest::Firmware::pattern(bytes, 5);
}

void EmulatedDevices::writePackage(const QString& file, std::size_t records, std::size_t externalBytes) {
    std::map<std::string, Bytes> images{{"2", AppTest::Firmware::Image(records).file()}};
    // With zero external bytes the package holds only the firmware image.
    if (externalBytes > 0) {
        images.emplace("4", externalImage(externalBytes));
    }
    AppTest::Firmware::writePackage(fs::path(file.toStdString()), images);
}

Bytes EmulatedDevices::dfuFactoryPicture(int slot) {
    const fs::path archive = fs::path(NOLVANE_NVKIT_RESOURCES) / "DefaultUi.zip";
    // Slot 0 reads "54/01.bmp" and slot 11 reads "54/12.bmp".
    const std::string name = QString::asprintf("54/%02d.bmp", slot + 1).toStdString();
    const auto file = NvKit::ZipArchive::Reader(archive).read(name);
    // A step that fails leaves every step after it empty, so a missing file, an unreadable BMP and
    // a failed packing all end in the same runtime_error.
    const auto picture = file ? NvKit::NvCvImage::fromBmpData(*file) : nullptr;
    // Packed at 128x32, which gives pictureBytes, 512 bytes.
    const auto packed = picture ? NvKit::ImageDrawUtils::packImage(*picture, 128, 32) : std::nullopt;
    if (!packed) {
        throw std::runtime_error("no default picture " + name + " in " + archive.string());
    }
    return *packed;
}

NvKit::Parameter EmulatedDevices::dfuFactoryParameters() {
    using NvKit::TemperatureLine;
    using NvKit::TemperatureUnit;
    // Within the model's limits: 5 to 60 W, 100 to 315 degrees Celsius, coefficients up to 1000, and the
    // brightness that the top step of its table stores. The block keeps no power values per material and
    // no voltage curve.
    const TemperatureLine celsius(TemperatureUnit::degreesCelsius,
                                  {200, 210, 220, 230, 235, 240, 240, 235, 230, 220});
    // The same temperature line is passed three times.
    return NvKit::Parameter(100, 120, 620, 350, 105, 0, 0, 0, 0, 0, 1,
                            {20, 24, 28, 32, 35, 38, 40, 38, 34, 30}, celsius, celsius, celsius,
                            std::vector<double>(10, 3.0));
}

Bytes EmulatedDevices::dfuImage(std::size_t bytes) {
    return AppTest::Firmware::pattern(bytes, 9);
}

void EmulatedDevices::writeDfuSeFile(const QString& file, const Bytes& image) {
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        // Wraps the image in a DfuSe file addressed at DfuEmulator::flashBase, so it is written at
        // the start of the device's flash.
        out.write(
            DfuTest::dfuseFile(DfuEmulator::flashBase, QByteArray(reinterpret_cast<const char*>(image.data()),
                                                                  static_cast<qsizetype>(image.size()))));
    }
}

} // namespace Harness
