/*
 * Checks the NvIDevice model class: its twelve default picture slots and how many of them are
 * active, how generateImageData turns a slot's picture into display bytes, equality and
 * description, and how operations run. setToFuture hands each call to a worker owned by the
 * device, so calls on one device run in order on a thread named "Nv " plus its path while another
 * device's calls go on. SwitchingDevice records each switch with its thread, and can hold the
 * bootloader switch at a gate to show this. The base class fails its operations with set errors,
 * and a field read while another thread writes it must not mix two writes.
 */
#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Model/NvError.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace NvKit;

namespace {

// Packs the power limits for the NvIDevice constructor; device() passes 80 and 5, which the slot
// test reads back as maxPower and minPower.
NvDeviceMaxMinParameter limits(std::uint16_t maxPower, std::uint16_t minPower) {
    NvDeviceMaxMinParameter value;
    value.maxPower = maxPower;
    value.minPower = minPower;
    return value;
}

// Builds a plain NvIDevice of company 3 and MCU type stHid. The tests vary the model id, path and
// display size; 128x32 is also the size the reader in FieldsAreReadWhileWritten accepts as
// untouched.
std::shared_ptr<NvIDevice> device(int modelId = 7, QString path = QStringLiteral("1-2:1.0"),
                                  QSizeF lcd = QSizeF(128, 32)) {
    return std::make_shared<NvIDevice>(modelId, std::move(path), lcd, QStringLiteral("Model"),
                                       QStringLiteral("Name"), 3u, HidDeviceType::stHid,
                                       NvDeviceFunction::allFalse(), limits(80, 5));
}

// A device kind that only knows how to switch mode, and reports a name of its own. A switch may be held
// at a gate, and each one notes where it ran.
class SwitchingDevice : public NvIDevice {
public:
    // Model 9 with a 64x48 display; every setTo returns `switches`, so false makes setToFuture
    // fail.
    explicit SwitchingDevice(bool switches, QString path = QStringLiteral("p"))
        : NvIDevice(9, std::move(path), QSizeF(64, 48), QStringLiteral("M"), QStringLiteral("N"), 0,
                    HidDeviceType::htHid, NvDeviceFunction::allFalse(),
                    NvDeviceMaxMinParameter::defaultValue())
        , switches(switches) {}
    UsbType usbType() const override { return UsbType::hid; }
    QString modelName() const override { return QStringLiteral("Overridden"); }
    // Only the bootloader state waits at the gate, so an app switch queued behind it shows whether
    // the worker runs calls in turn. The state and thread are recorded after the wait, so nothing
    // is recorded while the gate is held.
    bool setTo(NvDeviceState state) override {
        if (state == NvDeviceState::bootloader) {
            gate.wait();
        }
        // Zeroed so the name stays terminated if pthread_getname_np fails; Linux allows a thread
        // name 16 bytes, terminator included.
        char thread[16] = {};
        pthread_getname_np(pthread_self(), thread, sizeof thread);
        // setTo runs on worker threads while the test thread reads through the accessors below, so
        // both sides take this mutex.
        std::lock_guard lock(mutex);
        states.push_back(state);
        threads.push_back(thread);
        return switches;
    }
    std::optional<NvDeviceState> lastState() const {
        std::lock_guard lock(mutex);
        return states.empty() ? std::nullopt : std::optional(states.back());
    }
    std::vector<std::string> threadNames() const {
        std::lock_guard lock(mutex);
        return threads;
    }
    std::vector<NvDeviceState> switched() const {
        std::lock_guard lock(mutex);
        return states;
    }
    // Must be called before the bootloader switch is queued; that switch then waits until
    // releaseSwitches. A second releaseSwitches would throw, as a std::promise takes only one
    // value.
    void holdSwitchesToTheBootloader() { gate = opening.get_future().share(); }
    void releaseSwitches() { opening.set_value(); }

private:
    bool switches;
    mutable std::mutex mutex;
    std::vector<NvDeviceState> states;
    std::vector<std::string> threads;
    std::promise<void> opening;
    // Starts already satisfied, so setTo passes straight through unless
    // holdSwitchesToTheBootloader has replaced it.
    std::shared_future<void> gate = [] {
        std::promise<void> open;
        open.set_value();
        return open.get_future().share();
    }();
};

// Every pixel is BGR (255,255,255), a light pixel, which generateImageData packs as zero bits.
std::shared_ptr<NvCvImage> whitePicture(int width, int height) {
    return NvCvImage::fromMat(cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255)));
}

} // namespace

// Slots are numbered from 1 while their list positions start at 0, and a new device holds no
// picture in any slot.
TEST(NvIDevice, NewDeviceHasTwelveNamedEmptySlots) {
    const auto d = device();
    EXPECT_EQ(d->pictureCount(), 12);
    const char* const names[] = {
        "Logo for power on",          "Detecting coil",           "Coil resistance too low",
        "Coil resistance too height", "Coil not found",           "Coil short",
        "Warning for over time",      "Warning for Locked",       "Warning for Unlocked",
        "Logo for power off",         "Warning for low battaery", "Logo for power low power",
    };
    const auto slotList = d->pictures();
    ASSERT_EQ(slotList.size(), 12u);
    for (std::size_t i = 0; i < slotList.size(); ++i) {
        EXPECT_EQ(slotList[i]->index, static_cast<int>(i) + 1);
        EXPECT_EQ(slotList[i]->name, names[i]);
        EXPECT_FALSE(slotList[i]->cvImage());
    }
    // Later reads give the same slotList, so pictures stored into them stay.
    slotList[4]->setCvImage(whitePicture(1, 1));
    EXPECT_TRUE(d->pictures()[4]->cvImage());

    EXPECT_EQ(d->maxPower(), 80);
    EXPECT_EQ(d->minPower(), 5);
    // No parameter object exists on a new device, though the power limits given at construction
    // can already be read.
    EXPECT_FALSE(d->parameter());
    EXPECT_EQ(d->companyId(), 3u);
    EXPECT_EQ(d->mcuType(), HidDeviceType::stHid);
}

// The active list is the first min(pictureCount, list size) slots: a count of 3 of 12 gives 3, 20
// of 12 gives 12, a negative count gives none, and a count of 12 over a one-slot list gives that
// one slot.
TEST(NvIDevice, ActivePicturesAreTheSmallerOfCountAndList) {
    const auto d = device();
    d->setPictureCount(3);
    EXPECT_EQ(d->activePictures().size(), 3u);
    d->setPictureCount(20);
    EXPECT_EQ(d->activePictures().size(), 12u);
    d->setPictureCount(-1);
    EXPECT_TRUE(d->activePictures().empty());
    d->setPictures({std::make_shared<DisplayItem>(1, QStringLiteral("only"))});
    d->setPictureCount(12);
    ASSERT_EQ(d->activePictures().size(), 1u);
    EXPECT_EQ(d->activePictures()[0]->name, "only");
}

// The length is the width times the number of whole rows of eight, after fractions are dropped.
// 128x64 gives 128*8 = 1024; 128.9x32.7 counts as 128x32 and gives 512; 2x9 gives 2*1 = 2; 2x3
// succeeds with no bytes. A 1025-wide display, a negative height and NaN or infinite sizes give no
// data.
TEST(NvIDevice, GenerateImageDataLengthsAndRefusals) {
    const struct {
        QSizeF lcd;
        std::optional<std::size_t> length;
    } cases[] = {
        {QSizeF(128, 64), 1024},
        {QSizeF(128, 32), 512},
        {QSizeF(128.9, 32.7), 512},
        {QSizeF(2, 9), 2},
        {QSizeF(2, 3), 0},
        {QSizeF(0, 0), 0},
        {QSizeF(1024, 1024), 131072},
        {QSizeF(1025, 32), std::nullopt},
        {QSizeF(128, -1), std::nullopt},
        {QSizeF(std::numeric_limits<double>::quiet_NaN(), 32), std::nullopt},
        {QSizeF(128, std::numeric_limits<double>::infinity()), std::nullopt},
    };
    const auto d = device();
    // A picture smaller than the display: the rest counts as light.
    d->pictures()[0]->setCvImage(whitePicture(16, 16));
    for (const auto& c : cases) {
        d->setLcdSize(c.lcd);
        const auto data = d->generateImageData(0);
        // The streamed size names the failing case, since all cases run in one test.
        ASSERT_EQ(data.has_value(), c.length.has_value()) << c.lcd.width() << "x" << c.lcd.height();
        if (data) {
            EXPECT_EQ(data->size(), *c.length);
            // Every byte is zero because every pixel, inside the 16x16 picture and past it, is
            // light.
            EXPECT_EQ(std::count(data->begin(), data->end(), 0), static_cast<long>(data->size()));
        }
    }
    d->setLcdSize(QSizeF(128, 32));
    EXPECT_FALSE(d->generateImageData(1)); // a slot without a picture
    // These indexes start at 0, so 12 is one past the last of the twelve slots.
    EXPECT_FALSE(d->generateImageData(-1));
    EXPECT_FALSE(d->generateImageData(12));
}

// On a 2x9 display each byte is one column of rows 0 to 7, with row 0 in the lowest bit and a dark
// pixel as a set bit. The black pixel at row 0, column 1 makes byte 1 equal 0x01. The one at row
// 7, column 0 makes byte 0 equal 0x80. Row 8 is dropped because 9 rows hold only one whole group
// of eight.
TEST(NvIDevice, GenerateImageDataPacksTheSlotPicture) {
    const auto d = device(7, QStringLiteral("p"), QSizeF(2, 9));
    cv::Mat bgr(9, 2, CV_8UC3, cv::Scalar(255, 255, 255));
    bgr.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 0, 0);
    bgr.at<cv::Vec3b>(7, 0) = cv::Vec3b(0, 0, 0);
    bgr.at<cv::Vec3b>(8, 0) = cv::Vec3b(0, 0, 0); // row 8 has no place in 2 bytes
    d->pictures()[3]->setCvImage(NvCvImage::fromMat(bgr));
    EXPECT_EQ(d->generateImageData(3), (Plinthkit::Bytes{0x80, 0x01}));
}

TEST(NvIDevice, EqualityAndDescription) {
    // Equality compares model id and path: the same object and a device built alike are equal, a
    // change of either is not, and null never is.
    const auto a = device(7, QStringLiteral("1-2"));
    const struct {
        std::shared_ptr<NvIDevice> other;
        bool equal;
    } cases[] = {
        {a, true},
        {device(7, QStringLiteral("1-2")), true},
        {device(8, QStringLiteral("1-2")), false},
        {device(7, QStringLiteral("1-3")), false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a->isEqual(c.other.get()), c.equal);
    }
    // The subclass's "hid" and "Overridden" show up in the description, so type and model name
    // come through the overridden methods, while model id and name come from the constructor.
    EXPECT_EQ(a->description(), "type = unKnow, model id = 7, model name = Model, name = Name");
    EXPECT_EQ(std::make_shared<SwitchingDevice>(true)->description(),
              "type = hid, model id = 9, model name = Overridden, name = N");
}

// When setTo returns false, the future fails with rebootFailed and the error holds the very shared
// pointer of the device, so a caller can tell which device refused. setTo has still run with the
// requested state.
TEST(NvIDevice, SetToFutureCarriesTheDeviceThatDidNotSwitch) {
    const auto refusing = std::make_shared<SwitchingDevice>(false);
    const auto error = NvError::failureOf(refusing->setToFuture(NvDeviceState::bootloader));
    ASSERT_TRUE(error);
    EXPECT_TRUE(*error == DownloadError::rebootFailed);
    EXPECT_EQ(error->device(), refusing);
    EXPECT_EQ(refusing->lastState(), NvDeviceState::bootloader);

    const auto switching = std::make_shared<SwitchingDevice>(true);
    EXPECT_FALSE(NvError::failureOf(switching->setToFuture(NvDeviceState::app)));
    EXPECT_EQ(switching->lastState(), NvDeviceState::app);
}

// The operations of one device wait for each other on the device's own worker; another device's do not.
TEST(NvIDevice, OperationsRunInTurnOnTheDevicesOwnWorkerAndOtherDevicesGoOn) {
    // Different paths give different workers, whose thread names differ.
    const auto held = std::make_shared<SwitchingDevice>(true, QStringLiteral("1-2"));
    const auto other = std::make_shared<SwitchingDevice>(true, QStringLiteral("1-3"));
    held->holdSwitchesToTheBootloader();
    QFuture<void> first = held->setToFuture(NvDeviceState::bootloader); // waits at the gate
    QFuture<void> second = held->setToFuture(NvDeviceState::app);
    EXPECT_FALSE(first.isFinished()) << "the caller does not wait for the operation";

    // The other device's future finishes while held's worker is blocked at the gate, so the
    // workers do not share a thread.
    EXPECT_FALSE(NvError::failureOf(other->setToFuture(NvDeviceState::app)));
    EXPECT_FALSE(second.isFinished()) << "the second operation waits for the first";
    // Even the first switch is unrecorded, because it records only after passing the gate.
    EXPECT_TRUE(held->switched().empty());

    held->releaseSwitches();
    // Once the second result is in, the first must have finished, because the worker takes them in
    // order.
    EXPECT_FALSE(NvError::failureOf(second));
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(held->switched(), (std::vector<NvDeviceState>{NvDeviceState::bootloader, NvDeviceState::app}));
    // Both ran on held's worker. Each name is "Nv " plus the path, short enough for the 16-byte
    // buffer in setTo.
    EXPECT_EQ(held->threadNames(), (std::vector<std::string>{"Nv 1-2", "Nv 1-2"}));
    EXPECT_EQ(other->threadNames(), std::vector<std::string>{"Nv 1-3"});
}

// On a plain NvIDevice each operation fails with the fixed error listed beside it. setToFuture
// fails because the base setTo does not switch.
TEST(NvIDevice, OperationsOfAnotherKindFailGracefully) {
    const auto d = device();
    const struct {
        std::optional<NvError> error;
        NvError expected;
    } cases[] = {
        {NvError::failureOf(d->download(nullptr)), StHidDownloadError::romFileNotMatch},
        {NvError::failureOf(d->downloadBin(nullptr, [](double) {})), StHidDownloadError::romFileNotMatch},
        {NvError::failureOf(d->writeImage()), StHidImageHandleError::writeFinalFailed},
        {NvError::failureOf(d->readImage()), StHidImageHandleError::readImageError},
        {NvError::failureOf(d->writeParas(nullptr)), StHidParameterHandleError::writeParameterStartFailed},
        {NvError::failureOf(d->readParas()), DeviceCommuniteError::readParameterFailed},
        {NvError::failureOf(d->setToFuture(NvDeviceState::app)), DownloadError::rebootFailed},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error);
        EXPECT_TRUE(*c.error == c.expected) << c.error->what();
    }
    EXPECT_EQ(d->readImage(2).result(), std::nullopt);
    EXPECT_EQ(d->usbType(), UsbType::unKnow);
}

// Device operations write fields on worker threads while pages read them.
TEST(NvIDevice, FieldsAreReadWhileWritten) {
    const auto d = device();
    std::atomic<bool> stop = false;
    // Every value written is whole in itself, so a read that mixes two writes shows.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // The number appears twice, so a reader can check that both halves come from the same
            // write.
            d->setName(QStringLiteral("name %1 %1").arg(i));
            // Width equals height in every write, so a read with unequal sides mixes two writes; i
            // % 200 keeps each side at or below 199.
            d->setLcdSize(QSizeF(i % 200, i % 200));
            d->setPictures(NvIDevice::defaultPictures());
            const bool on = i % 2 == 0;
            // All eight flags share one value in each write.
            d->setFunctionType(NvDeviceFunction{on, on, on, on, on, on, on, on});
        }
        stop = true;
    });
    int torn = 0;
    // At least one pass, also when the writer finishes before the reader is scheduled.
    do {
        const QStringList name = d->name().split(QLatin1Char(' '));
        // Counts a read that is neither the initial "Name" nor three words whose two number halves
        // agree.
        torn += name != QStringList{QStringLiteral("Name")} && (name.size() != 3 || name[1] != name[2]);
        const QSizeF lcd = d->lcdSize();
        torn += lcd != QSizeF(128, 32) && lcd.width() != lcd.height();
        torn += d->pictures().size() != 12;
        const NvDeviceFunction f = d->functionType();
        const bool first = f.display;
        // All flags must match the display flag, as each write sets them alike.
        torn += f != NvDeviceFunction{first, first, first, first, first, first, first, first};
        (void)d->generateImageData(0);
        (void)d->description();
    } while (!stop);
    writer.join();
    EXPECT_EQ(torn, 0);
    // After the join, the value from the last write, i = 1999, remains.
    EXPECT_EQ(d->name(), QStringLiteral("name 1999 1999"));
}
