#pragma once

#include "NvKit/Source/Model/Customize/DisplayItem.h"
#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/Device/NvDeviceFunction.h"
#include "NvKit/Source/Model/Device/NvDeviceMaxMinParameter.h"
#include "NvKit/Source/Model/Device/NvDeviceState.h"
#include "NvKit/Source/Model/Usb/UsbType.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace NvKit {

class IRomFile;

// The base of every connected device: what the system knows about it and every device operation.
//
// Devices are held by std::shared_ptr (the registry, running operations). Their fields are written
// while the device is built and by its own operations on worker threads, and read by the pages on the
// main thread, so every field is kept under the device's lock and read as a copy.
//
// Every operation that returns a future runs on the device's own worker (see perform): it returns at
// once, the operations of one device run one after another in the order they were asked for, and
// different devices do not wait for each other. A page takes the results on the main thread through its
// PageGuard, and every failure through one handler (PageFailure.h); the operations fail with NvError:
//     auto read = guard.then(device->readParas(), [this](std::shared_ptr<Parameter> p) { show(p); });
//     onAnyFailure(guard, read, [this](const PageFailure& failure) { alert(failure); });
// Progress callbacks are called on the worker; the page hops them with guard.onMainThread.
//
// The transfer operations belong to the device kinds. Each kind provides the ones it supports; one that
// a kind does not provide fails if it is reached anyway: a debug line and a failed or absent result.
class NvIDevice : public std::enable_shared_from_this<NvIDevice> {
public:
    // Receives a percentage, 0 to 100.
    using Progress = std::function<void(double)>;

    // Slots a device starts with, and the largest display side a device may have.
    static constexpr int defaultPictureCount = 12;
    static constexpr int maxLcdSide = 1024;

    NvIDevice(int modelId, QString path, QSizeF lcdSize, QString modelName, QString name, unsigned companyId,
              HidDeviceType mcuType, NvDeviceFunction functionType, NvDeviceMaxMinParameter maxMinParameter);
    virtual ~NvIDevice() = default;
    NvIDevice(const NvIDevice&) = delete;
    NvIDevice& operator=(const NvIDevice&) = delete;

    virtual int pictureCount() const;
    virtual void setPictureCount(int count);
    // Display size in pixels.
    virtual QSizeF lcdSize() const;
    virtual void setLcdSize(QSizeF size);
    // The picture slotList; until a list is set, the twelve default slotList (indexes 1 to 12, no pictures),
    // made on first read.
    virtual std::vector<DisplayItemPtr> pictures() const;
    virtual void setPictures(std::vector<DisplayItemPtr> pictures);
    virtual UsbType usbType() const;
    virtual HidDeviceType mcuType() const;
    virtual void setMcuType(HidDeviceType type);
    virtual int modelId() const;
    virtual void setModelId(int modelId);
    virtual QString modelName() const;
    virtual void setModelName(QString modelName);
    virtual QString name() const;
    virtual void setName(QString name);
    // Where the device is attached: its HID path, or the USB path of its DFU listing line.
    virtual QString path() const;
    virtual void setPath(QString path);
    virtual int maxPower() const;
    virtual int minPower() const;
    virtual unsigned companyId() const;
    virtual void setCompanyId(unsigned companyId);
    // Absent unless set; no device operation fills it.
    virtual std::shared_ptr<Parameter> parameter() const;
    virtual void setParameter(std::shared_ptr<Parameter> parameter);
    virtual NvDeviceFunction functionType() const;
    virtual void setFunctionType(NvDeviceFunction functionType);
    virtual NvDeviceMaxMinParameter maxMinParameter() const;
    virtual void setMaxMinParameter(NvDeviceMaxMinParameter maxMinParameter);

    // The slotList that picture transfers walk: the first pictureCount() of pictures(), or fewer when the
    // list is shorter.
    std::vector<DisplayItemPtr> activePictures() const;

    // Writes a firmware file into the device. Not provided here: fails with
    // StHidDownloadError::romFileNotMatch.
    virtual QFuture<void> download(std::shared_ptr<const IRomFile> rom, Progress progress = {});
    // Writes the external-flash image of a firmware package (HID devices). Not provided here: fails
    // with StHidDownloadError::romFileNotMatch.
    virtual QFuture<void> downloadBin(std::shared_ptr<const IRomFile> rom, Progress progress = {});
    // Writes every picture slot. Not provided here: fails with StHidImageHandleError::writeFinalFailed.
    virtual QFuture<void> writeImage();
    // Reads every picture slot into pictures(). Not provided here: fails with
    // StHidImageHandleError::readImageError.
    virtual QFuture<void> readImage();
    // One slot's picture (DFU-mode devices). Not provided here: an absent picture.
    virtual QFuture<std::optional<QImage>> readImage(int index);
    // Writes a parameter record. Not provided here: fails with
    // StHidParameterHandleError::writeParameterStartFailed.
    virtual QFuture<void> writeParas(std::shared_ptr<const Parameter> parameter);
    // Reads the parameter record. Not provided here: fails with DeviceCommuniteError::readParameterFailed.
    virtual QFuture<std::shared_ptr<Parameter>> readParas();

    // Switches the device into its bootloader or its application and waits for it; whether it is in
    // that mode afterwards. Not provided here: false.
    virtual bool setTo(NvDeviceState state);

    // setTo as an operation: the switch runs on the device's worker and fails with
    // DownloadError::rebootFailed, carrying this device, when it did not succeed (the error carries no
    // device when this one is not held by a std::shared_ptr).
    QFuture<void> setToFuture(NvDeviceState state);

    // The picture at position `index` of pictures() packed for this device's display (see
    // ImageDrawUtils). No value when there is no such slot, the slot has no picture, or the display
    // size is not a whole number of pixels from 0 to maxLcdSide per side.
    virtual std::optional<Plinthkit::Bytes> generateImageData(int index) const;

    // "type = hid, model id = 7, model name = ..., name = ...", for debug lines.
    virtual QString description() const;

    // Whether `other` is the same device: this very object, or one with the same model id and path.
    // The device kinds have rules of their own. False for null.
    virtual bool isEqual(const NvIDevice* other) const;

    // The twelve slotList of a device whose slotList are not yet known.
    static std::vector<DisplayItemPtr> defaultPictures();

protected:
    // Writes the debug line of an operation this device kind does not provide.
    static void reportNotProvided(const char* operation);

    // Runs `body` on this device's worker, after the operations asked for before it, and gives its future:
    // the body's result, or the error it throws. The body holds the device, so everything it uses of the
    // device outlives it; the worker is stopped between exchanges and joined when the application ends.
    // A device that no std::shared_ptr holds cannot be kept alive elsewhere: its body runs at once.
    template <typename Body> QFuture<Plinthkit::Worker::ResultOf<Body>> perform(Body body) {
        auto self = weak_from_this().lock();
        if (!self) {
            return Plinthkit::Worker::runHere(std::move(body));
        }
        return worker.run([self = std::move(self), body = std::move(body)]() mutable { return body(); });
    }

private:
    // Every field is read and written whole under the device lock.
    template <typename T> T lockedRead(const T& field) const {
        std::lock_guard lock(mutex);
        return field;
    }
    template <typename T, typename U> void lockedWrite(T& field, U&& value) {
        std::lock_guard lock(mutex);
        field = std::forward<U>(value);
    }

    mutable std::mutex mutex;
    int count = defaultPictureCount;
    QSizeF lcd;
    mutable std::optional<std::vector<DisplayItemPtr>> slotList;
    HidDeviceType mcu;
    int model;
    QString modelText;
    QString nameText;
    QString pathText;
    unsigned company;
    std::shared_ptr<Parameter> parameterRecord;
    NvDeviceFunction functions;
    NvDeviceMaxMinParameter limits;
    // Declared last, so it goes first.
    Plinthkit::Worker worker;
};

using NvIDevicePtr = std::shared_ptr<NvIDevice>;

} // namespace NvKit
