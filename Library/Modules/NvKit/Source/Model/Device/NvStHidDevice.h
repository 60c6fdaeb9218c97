#pragma once

#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace NvKit {

class HidSilence;

struct NvStHidDeviceSettings {
    // The mode switch waits this long before each look for the device coming back, this many times (fewer
    // when the device is back but does not answer, see HidSilence).
    std::chrono::milliseconds rebootPollPause{500};
    int rebootPolls = 30;
    // The parameter start is sent at most this many times until the device takes it (fewer when the
    // device stops answering, see HidSilence).
    int parameterStartSends = 201;
};

// A device attached in HID mode (0483:5750). It owns the open handle through which all its requests go
// and carries out its operations as request sequences of the frame protocol. Made only by
// HidUtils::getDevice, always inside a std::shared_ptr.
//
// Its operations run on the device's worker (NvIDevice::perform), one after another, so their requests
// never interleave on the handle. setTo() itself runs on the calling thread; setToFuture() waits its turn.
class NvStHidDevice final : public NvIDevice {
public:
    NvStHidDevice(NvUsbKit::HidHandlePtr handle, NvDeviceState state, int modelId, QString path,
                  QSizeF lcdSize, QString modelName, QString name, unsigned companyId, HidDeviceType mcuType,
                  NvDeviceFunction functionType, NvDeviceMaxMinParameter maxMinParamerter);
    ~NvStHidDevice() override;

    static Plinthkit::Setting<NvStHidDeviceSettings>& settings();

    // The open handle; null while the device is away after a reset, or after closeHandle().
    NvUsbKit::HidHandlePtr handle() const;
    // Gives up the handle (the device is gone); requests fail from then on until a re-find.
    void closeHandle();
    // The mode in which the device was last seen.
    NvDeviceState state() const;
    // True from just before a reset request until the device has been looked for afterwards.
    bool isRebooting() const;

    UsbType usbType() const override;

    // Writes the package's firmware for this device's microcontroller kind, switching to the bootloader
    // and back (see StHidDownload).
    QFuture<void> download(std::shared_ptr<const IRomFile> rom, Progress progress = {}) override;
    // Writes the package's external-flash image unless the device already holds it (see StHidDownload).
    QFuture<void> downloadBin(std::shared_ptr<const IRomFile> rom, Progress progress = {}) override;
    // Reads the picture names into new slots, then the picture stream, then draws each slot's picture.
    QFuture<void> readImage() override;
    // Packs every slot's picture and writes the stream in sections of 56 bytes, then the picture final.
    QFuture<void> writeImage() override;
    // Reads the parameters: eight reads back to back.
    QFuture<std::shared_ptr<Parameter>> readParas() override;
    // Writes the parameters in a fixed order between the parameter start and the parameter end.
    QFuture<void> writeParas(std::shared_ptr<const Parameter> parameter) override;

    // Switches to the bootloader or the application and waits until the device is back in that mode.
    // Blocks the calling thread (up to the reboot polls, plus request time).
    bool setTo(NvDeviceState state) override;

    // The base description, then ", state = " and the state's name.
    QString description() const override;
    // Another HID device at the same path.
    bool isEqual(const NvIDevice* other) const override;

    // Picture bytes per section of a picture write.
    static constexpr std::size_t pictureSectionSize = 56;

private:
    bool refreashHandle(NvDeviceState to, HidSilence& silence);
    void refreshAppFacts();
    // What the downloads use of this device: its handle and its mode switch.
    StHidDownload::Link downloadLink();

    std::size_t bytesPerPicture() const;
    void readImageBody();
    Plinthkit::Bytes readAllImageData(std::size_t expected);
    void saveImage(Plinthkit::ByteView stream, std::size_t perPicture);
    Plinthkit::Bytes readImageData() const;
    void write(Plinthkit::ByteView imageData);
    std::shared_ptr<Parameter> readParasBody();
    void writeParasBody(const Parameter& parameter);
    bool writeParasStart();

    mutable std::mutex handleLock;
    NvUsbKit::HidHandlePtr handle_; // guarded by handleLock
    std::atomic<NvDeviceState> state_;
    std::atomic<bool> rebooting{false};
};

using NvStHidDevicePtr = std::shared_ptr<NvStHidDevice>;

} // namespace NvKit
