// The firmware and external-flash downloads against an emulated device that keeps both flash memories.

#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceFlash.h"
#include "Emulator/EmulatorTransport.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/VrlxRecard.h"
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvKit/Tests/HidDevice/FirmwarePackage.h"
#include "NvUsbKit/Source/Hid/Utils/HidDataBaseUtils.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace NvKit::Testing {
namespace {

using namespace std::chrono_literals;
using Emulator::DeviceEmulator;
using Emulator::DeviceFlash;
using Emulator::DeviceState;
using Emulator::Fault;
using Emulator::FlashSetup;
using Emulator::Mode;
using Emulator::ResetBehaviour;
using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using Plinthkit::Bytes;

constexpr std::uint32_t base = 0x0800'0000;

// Byte i is seed + i * 7 modulo 256, so seed 0 gives 0, 7, 14, … and each seed shifts the whole
// record. A record written in another record's place therefore shows up in the flash comparisons.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Used to compare request payloads byte by byte, since two packs with the same command can carry
// different addresses or data.
Bytes payloadOf(const HidPack& pack) {
    return Bytes(pack.data().begin(), pack.data().end());
}

// `count` plain records of `size` bytes laid end to end from the start of the flash.
std::vector<ImageRecord> records(std::size_t count, std::size_t size = 48) {
    // Record i starts at base + i * size. With the defaults, records(10) covers base to base + 480
    // and its last record starts at base + 432.
    std::vector<ImageRecord> made;
    for (std::size_t i = 0; i < count; ++i) {
        made.push_back(
            {static_cast<std::uint32_t>(base + i * size), pattern(size, static_cast<std::uint8_t>(i))});
    }
    return made;
}

// Collects progress values from the writing thread.
class ProgressLog {
public:
    // The returned callback holds `this`, so the log must outlive the download it is given to. The
    // mutex is needed because the download reports from its own thread.
    NvIDevice::Progress callback() {
        return [this](double value) {
            std::lock_guard lock(mutex);
            values.push_back(value);
        };
    }
    // Returns a copy made under the lock, so the test never reads the vector while the writing
    // thread appends to it.
    std::vector<double> seen() const {
        std::lock_guard lock(mutex);
        return values;
    }

private:
    mutable std::mutex mutex;
    std::vector<double> values;
};

// The error the operation failed with; fails the test when it succeeded.
NvError failure(QFuture<void> future) {
    // When the operation succeeded, the failure is recorded without stopping the test. An
    // unrelated error is returned so that comparisons against the expected error fail as well.
    auto error = NvError::failureOf(std::move(future));
    if (!error) {
        ADD_FAILURE() << "the operation succeeded";
        return NvError(UserError::dfuutilNotFound);
    }
    return *error;
}

bool succeeded(QFuture<void> future) {
    // Both an error and an unfinished future count as failure; only an error is reported, through
    // ADD_FAILURE.
    const auto error = NvError::failureOf(future);
    if (error) {
        ADD_FAILURE() << "failed with " << error->what();
    }
    return !error && future.isFinished();
}

class HidDownload : public ::testing::Test {
protected:
    // Plugs in a device with both flash memories, identifies it and forgets the identification's
    // requests. It comes back from a reset on the same node after one enumeration without it.
    std::shared_ptr<NvStHidDevice> plug(Mode mode = Mode::app, FlashSetup setup = {}) {
        // Each call builds a new emulator, so state, faults and request logs never carry over
        // between the cases of a loop.
        DeviceState state;
        state.identity.mode = mode;
        state.reset = {ResetBehaviour::Return::sameNode, false, 1};
        emulator = std::make_shared<DeviceEmulator>(state);
        // Unless the case gives one, the firmware the flash boots after programming reports the
        // model name "EMU-1 v2". A successful download can then be told from a plain reset by what
        // the device is asked afterwards.
        if (!setup.newFirmware) {
            Emulator::Identity fresh = state.identity;
            fresh.modelName = "EMU-1 v2";
            setup.newFirmware = fresh;
        }
        // The flash accepts only this tag in the program-final request. It equals the tag
        // FirmwarePackage writes into the installation settings, unless a case rewrites that file.
        setup.programFinalTag = FirmwarePackage::tag;
        // Installed before the device is plugged, so the identification already talks to a device
        // with both flash memories.
        flash = DeviceFlash::install(*emulator, setup);
        auto device = HidUtils::getDevice(bus.plug(emulator));
        // Forgetting the identification's requests lets every check below count only what the
        // download itself sent.
        emulator->clearRequests();
        return device;
    }

    // Reads from a snapshot of the emulator's state, taken after the download has returned.
    Bytes internal(std::uint32_t addr, std::size_t len) const {
        return DeviceFlash::internalBytes(emulator->snapshot(), flash->setup(), addr, len);
    }
    Bytes external(std::uint32_t addr, std::size_t len) const {
        return DeviceFlash::externalBytes(emulator->snapshot(), addr, len);
    }
    bool sent(HidCommand command) const {
        const auto commands = emulator->requestCommands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
    int countOf(HidCommand command) const {
        const auto commands = emulator->requestCommands();
        return static_cast<int>(std::count(commands.begin(), commands.end(), command));
    }

    // These overrides shorten read time-outs, rereads, reboot waits and erase retries for the
    // fixture's lifetime, so a device that never answers costs milliseconds.
    const Plinthkit::Override<NvUsbKit::HidDataSettings> quickReads =
        NvUsbKit::HidDataBaseUtils::settings().overrideWith({20ms, 64});
    const Plinthkit::Override<HidUtilsSettings> quickRereads = HidUtils::settings().overrideWith({1ms, 10});
    const Plinthkit::Override<NvStHidDeviceSettings> quickReboots =
        NvStHidDevice::settings().overrideWith({1ms, 30, 201});
    const Plinthkit::Override<StHidDownloadSettings> quickErases =
        StHidDownload::settings().overrideWith({11, 1ms});
    Emulator::EmulatorTransport bus;
    std::shared_ptr<DeviceEmulator> emulator;
    std::shared_ptr<DeviceFlash> flash;
    // The fixture's package points the resource folder at its own installation settings while the
    // fixture lives.
    FirmwarePackage package;
};

// Firmware download.

TEST_F(HidDownload, FirmwareDownloadSendsTheExactSequenceAndBootsTheNewFirmware) {
    // 48 + 53 + 3 = 104 bytes, end to end from base, which is why the image length given is 104.
    const std::vector<ImageRecord> image = {
        {base, pattern(48, 1)},
        {base + 48, pattern(53, 2), true}, // encrypted in the file, written decrypted
        {base + 101, pattern(3, 3)},
    };
    package.writeImage(HidDeviceType::stHid, base, 104, image);
    auto device = plug();
    ProgressLog progress;
    ASSERT_TRUE(succeeded(device->download(package.file(), progress.callback())));

    // The program-final payload is the tag's seven characters followed by one zero byte.
    Bytes finalPayload = Plinthkit::Bytes{'T', 'E', 'S', 'T', 'T', 'A', 'G', 0x00};
    const std::vector<HidPack> expected = {
        // to the bootloader: ask, reset, and find it again
        HidPack(HidCommand::readDeviceMode),
        HidPack::resetDeviceToBootloader(),
        HidPack(HidCommand::readDeviceMode),
        // erase and program
        HidPack::eraseFlash(base, 104),
        HidPack::writeFlash(base, image[0].data),
        HidPack::writeFlash(base + 48, image[1].data),
        HidPack::writeFlash(base + 101, image[2].data),
        HidPack(HidCommand::writeProgramFinal, finalPayload),
        // back to the application, which is asked what it now is
        HidPack(HidCommand::readDeviceMode),
        HidPack::resetDeviceToApp(),
        HidPack(HidCommand::readDeviceMode),
        HidPack(HidCommand::readDeviceModelName),
        HidPack(HidCommand::readDeviceProductName),
        HidPack(HidCommand::readDeviceSupportFunction),
        HidPack(HidCommand::readDeviceLcdSize),
    };
    // The whole exchange is checked request by request, command and payload both. An extra or
    // missing request, or one out of order, fails on the size first.
    const auto requests = emulator->requests();
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].command(), expected[i].command()) << "request " << i;
        EXPECT_EQ(payloadOf(requests[i]), payloadOf(expected[i])) << "request " << i;
    }

    Bytes written;
    for (const auto& record : image) {
        Plinthkit::append(written, record.data);
    }
    EXPECT_EQ(internal(base, 104), written);
    EXPECT_EQ(flash->counters().refused, 0);
    EXPECT_EQ(device->state(), NvDeviceState::app);
    // Only the flash's new firmware reports this name, so the device was identified again after
    // its reset into the application.
    EXPECT_EQ(device->modelName(), QStringLiteral("EMU-1 v2"));
    // A value is reported after each record is written, k / 3 * 100 after record k counting from
    // 0, and 100 at the end. Three records give 0, 33.3…, 66.6… and 100.
    EXPECT_EQ(progress.seen(), (std::vector<double>{0, 1.0 / 3 * 100, 2.0 / 3 * 100, 100}));
}

TEST_F(HidDownload, ProgressRisesRecordByRecordTo100) {
    struct Case {
        std::size_t records;
        std::vector<double> progress;
    };
    // n records give n + 1 values, 100 * k / n after record k and then 100. With no records only
    // the final 100 remains.
    const std::vector<Case> cases = {
        {4, {0, 25, 50, 75, 100}},
        {1, {0, 100}},
        {0, {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        package.writeImage(HidDeviceType::stHid, base, static_cast<std::uint32_t>(48 * c.records),
                           records(c.records));
        // The image is rewritten and a fresh device plugged for every case, so the counts below
        // are per case.
        auto device = plug();
        ProgressLog progress;
        ASSERT_TRUE(succeeded(device->download(package.file(), progress.callback())));
        EXPECT_EQ(progress.seen(), c.progress);
        EXPECT_EQ(countOf(HidCommand::eraseFlash), 1);
        EXPECT_EQ(countOf(HidCommand::writeProgramFinal), 1);
        EXPECT_EQ(device->state(), NvDeviceState::app);
    }
}

// Each fault of the device ends in its own error; the device is left in its bootloader, and a second
// download from there, with the fault gone, succeeds.
TEST_F(HidDownload, FirmwareFaultsEndInTheirErrorAndTheDownloadCanBeRepeated) {
    struct Case {
        const char* name;
        std::function<void(DeviceEmulator&, FirmwarePackage&)> fault;
        NvError expected;
        std::vector<double> progress;
        // Whether the error carries the device it happened on; checked against error.device()
        // below.
        bool needsDevice;
    };
    const std::vector<Case> cases = {
        {"no acknowledgement at record 4",
         [](DeviceEmulator& e, FirmwarePackage&) {
             // The rule takes the fourth request matching these command bytes. Records 0 to 2 are
             // acknowledged and reported as 0, 10 and 20, so record index 3 fails.
             e.addFault({Fault::negativeAck, 0x03, 0x00, 4});
         },
         NvError(StHidDownloadError::writeRecordFailed),
         {0, 10, 20},
         false},
        {"no reply at record 1",
         [](DeviceEmulator& e, FirmwarePackage&) {
             // The first record gets no reply, so no progress is reported at all.
             e.addFault({Fault::noReply, 0x03, 0x00, 1});
         },
         NvError(StHidDownloadError::writeRecordFailed),
         {},
         false},
        {"erase not acknowledged",
         [](DeviceEmulator& e, FirmwarePackage&) {
             // The erase fails before any record is written, so there is no progress, and this
             // error names the device.
             e.addFault({Fault::negativeAck, 0x02, 0x00, 1});
         },
         NvError(DeviceCommuniteError::earseFlashFailed),
         {},
         true},
        {"wrong program-final tag",
         [](DeviceEmulator&, FirmwarePackage& p) { p.writeInstallation("OTHER01"); },
         NvError(StHidDownloadError::writeProgramFinalFailed),
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
         false},
        {"does not come back into the application",
         [](DeviceEmulator& e, FirmwarePackage&) {
             // The second matching request gets no answer and the device disappears, so the reboot
             // back into the application fails and the device is gone for the rest of the case.
             e.addFault({Fault::vanish, 0x05, 0x00, 2});
         },
         NvError(DownloadError::rebootFailed),
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        package.writeInstallation(FirmwarePackage::tag);
        package.writeImage(HidDeviceType::stHid, base, 480, records(10));
        auto device = plug();
        c.fault(*emulator, package);
        ProgressLog progress;
        const NvError error = failure(device->download(package.file(), progress.callback()));
        EXPECT_TRUE(error == c.expected) << error.what();
        EXPECT_EQ(progress.seen(), c.progress);
        EXPECT_EQ(error.device() == device, c.needsDevice);
        if (error == StHidDownloadError::writeRecordFailed) {
            ASSERT_TRUE(error.record());
            // The failing record's index equals the number of progress values seen: three values
            // mean index 3, at base + 48 * 3 = base + 144.
            EXPECT_EQ(error.record()->index, static_cast<int>(c.progress.size()));
            EXPECT_EQ(error.record()->addr, base + 48 * c.progress.size());
        }
        // A device that vanished cannot be downloaded to again, so the repeat is skipped.
        if (c.needsDevice && error == DownloadError::rebootFailed) {
            continue; // gone for good
        }
        EXPECT_EQ(device->state(), NvDeviceState::bootloader);

        // The repeat starts from the bootloader the failed download left the device in. Faults and
        // the request log are cleared so only the second download is checked.
        emulator->clearFaults();
        package.writeInstallation(FirmwarePackage::tag);
        emulator->clearRequests();
        ASSERT_TRUE(succeeded(device->download(package.file(), {})));
        EXPECT_EQ(emulator->requestCommands().front(), HidCommand::readDeviceMode);
        // Request 1 is the one after the mode query; a device already in its bootloader must not
        // be reset into it again.
        EXPECT_FALSE(emulator->requests()[1].command() == HidCommand::resetDevice)
            << "already in the bootloader";
        EXPECT_EQ(device->state(), NvDeviceState::app);
        // Record 9 lies at base + 432, so finding it in flash shows the repeat wrote the image to
        // its end.
        EXPECT_EQ(internal(base + 432, 48), records(10)[9].data);
    }
}

// Each fault here is applied to each step of the loops below. Vanish makes the device disappear,
// so the loops skip the repeat for it.
const Fault badReplies[] = {Fault::lateReply, Fault::notSupported, Fault::badCrc, Fault::garbage,
                            Fault::vanish};

// Names the fault for SCOPED_TRACE, so a failing combination can be told apart in the output.
const char* nameOf(Fault fault) {
    switch (fault) {
    case Fault::lateReply:
        return "late reply";
    case Fault::notSupported:
        return "not supported";
    case Fault::badCrc:
        return "bad CRC";
    case Fault::garbage:
        return "garbage";
    case Fault::vanish:
        return "device vanishes";
    default:
        return "other";
    }
}

// Every step of the firmware download against every way its reply can go wrong: the step's own error and
// nothing sent after it. While the device is still there a second download then works, and the late reply
// that was left waiting is not taken for the answer to anything it sends.
TEST_F(HidDownload, EachFirmwareStepFailsOnEveryBadReplyAndALateOneIsNeverTakenForALaterRequest) {
    struct Step {
        const char* name;
        HidCommand command;
        int at;
        NvError expected;
    };
    // `at` is which matching request gets the fault: "record 3" is the third write, whose record
    // index is 2.
    const Step steps[] = {
        {"erase", HidCommand::eraseFlash, 1, NvError(DeviceCommuniteError::earseFlashFailed)},
        {"record 3", HidCommand::writeFlash, 3, NvError(StHidDownloadError::writeRecordFailed)},
        {"program final", HidCommand::writeProgramFinal, 1,
         NvError(StHidDownloadError::writeProgramFinalFailed)},
    };
    for (const Fault fault : badReplies) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(nameOf(fault)) + " at the " + step.name);
            package.writeImage(HidDeviceType::stHid, base, 480, records(10));
            auto device = plug();
            // The rule is built from the step's own command bytes, so it hits exactly that step's
            // request.
            emulator->addFault({fault, step.command.mainCmd, step.command.subCmd, step.at});
            const NvError error = failure(device->download(package.file(), {}));
            EXPECT_TRUE(error == step.expected) << error.what();
            const auto commands = emulator->requestCommands();
            ASSERT_FALSE(commands.empty());
            // The failing request is the last one sent and went out exactly `at` times, so the
            // download neither retried it nor went on to a later step.
            EXPECT_EQ(commands.back(), step.command) << "nothing is sent after the step that failed";
            EXPECT_EQ(countOf(step.command), step.at);
            if (error == StHidDownloadError::writeRecordFailed) {
                ASSERT_TRUE(error.record());
                // The record index counts from 0, one less than `at`.
                EXPECT_EQ(error.record()->index, step.at - 1);
            }
            if (fault == Fault::vanish) {
                continue;
            }
            emulator->clearFaults();
            emulator->clearRequests();
            // Faults and requests are cleared, but a late reply from the failed run may still be
            // waiting.
            ASSERT_TRUE(succeeded(device->download(package.file(), {})));
            // Its first request asks for the mode; answered with the late reply it would reset the device
            // that is in its bootloader already.
            ASSERT_GE(emulator->requests().size(), 2u);
            // Requests[1] would be a reset only if the late reply had been taken as the mode
            // answer.
            EXPECT_NE(emulator->requests()[1].command(), HidCommand::resetDevice);
            // A complete repeat writes all ten records.
            EXPECT_EQ(countOf(HidCommand::writeFlash), 10);
            Bytes image;
            for (const auto& record : records(10)) {
                Plinthkit::append(image, record.data);
            }
            EXPECT_EQ(internal(base, 480), image);
            EXPECT_EQ(flash->counters().refused, 0);
        }
    }
}

TEST_F(HidDownload, ADeviceThatDoesNotReturnFromTheResetFailsTheSwitch) {
    package.writeImage(HidDeviceType::stHid, base, 96, records(2));
    auto device = plug();
    // The device leaves on its reset and never enumerates again, so the switch into the bootloader
    // fails. Nothing is erased and no progress is reported.
    emulator->update([](DeviceState& s) { s.reset.comesBack = ResetBehaviour::Return::never; });
    ProgressLog progress;
    const NvError error = failure(device->download(package.file(), progress.callback()));
    EXPECT_TRUE(error == DownloadError::rebootFailed);
    EXPECT_EQ(error.device(), device);
    EXPECT_TRUE(progress.seen().empty());
    EXPECT_FALSE(sent(HidCommand::eraseFlash));
}

// Whatever is wrong with the file is found before the device is asked to reboot.
TEST_F(HidDownload, AnUnusableImageNeverRebootsTheDevice) {
    struct Case {
        const char* name;
        std::function<void(FirmwarePackage&)> write;
        NvError expected;
    };
    // 54 bytes in a single record do not fit one write request. The download refuses it as a
    // record failure without sending anything.
    const auto longRecord = [](FirmwarePackage& p) {
        p.writeImage(HidDeviceType::stHid, base, 54, {{base, pattern(54, 0)}});
    };
    const std::vector<Case> cases = {
        {"no image of the device's kind", [](FirmwarePackage&) {},
         NvError(StHidDownloadError::hidFileNotExit)},
        {"not JSON",
         [](FirmwarePackage& p) { p.writeContent(HidDeviceType::stHid, QByteArray("{\"len\":")); },
         NvError(StHidDownloadError::hidFileNotExit)},
        {"a JSON list", [](FirmwarePackage& p) { p.writeContent(HidDeviceType::stHid, QByteArray("[1,2]")); },
         NvError(StHidDownloadError::hidFileNotExit)},
        {"no records",
         [](FirmwarePackage& p) {
             // An object with start_addr and len but no datas is JSON of the right shape with no
             // records, so it fails analysis rather than lookup.
             p.writeContent(HidDeviceType::stHid, QByteArray(R"({"start_addr":0,"len":0})"));
         },
         NvError(StHidDownloadError::hidFileAnalyzFailed)},
        {"a record too long for one request", longRecord, NvError(StHidDownloadError::writeRecordFailed)},
        {"a record past the 32-bit space",
         [](FirmwarePackage& p) {
             // 0xFFFF'FFF0 + 17 = 0x1'0000'0001, so the record's last byte lies past the 32-bit
             // address space.
             p.writeImage(HidDeviceType::stHid, 0, 0, {{0xFFFF'FFF0, pattern(17, 0)}});
         },
         NvError(StHidDownloadError::romFileNotMatch)},
        {"an erase range past the 32-bit space",
         [](FirmwarePackage& p) { p.writeImage(HidDeviceType::stHid, 0xFFFF'FF00, 0x101, {}); },
         NvError(StHidDownloadError::romFileNotMatch)},
        {"no installation tag",
         [](FirmwarePackage& p) {
             p.writeImage(HidDeviceType::stHid, base, 48, records(1));
             // The tag is rewritten after the image, so it is the tag and not the image that is
             // unusable. It fails as the program-final error before any request is sent.
             p.writeInstallation("TOO-LONG-TAG");
         },
         NvError(StHidDownloadError::writeProgramFinalFailed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own package and resource folder. Nothing written by an earlier case,
        // or by the fixture's package, can satisfy this one; "no image" relies on that.
        FirmwarePackage fresh;
        c.write(fresh);
        auto device = plug();
        const NvError error = failure(device->download(fresh.file(), {}));
        EXPECT_TRUE(error == c.expected) << error.what();
        // No request at all, not even the mode query, and the device is still in its application.
        EXPECT_TRUE(emulator->requests().empty());
        EXPECT_EQ(device->state(), NvDeviceState::app);
    }
}

TEST_F(HidDownload, OnlyAPackageForAHidKindIsAccepted) {
    package.writeImage(HidDeviceType::stHid, base, 48, records(1));
    auto device = plug();
    // A null file is refused for both downloads before anything is sent.
    EXPECT_TRUE(failure(device->download(nullptr, {})) == StHidDownloadError::romFileNotMatch);
    EXPECT_TRUE(failure(device->downloadBin(nullptr, {})) == StHidDownloadError::romFileNotMatch);
    // A device whose microcontroller text names no HID kind would get the DfuSe image of kind 1.
    device->setMcuType(HidDeviceType::stDfu);
    package.writeContent(HidDeviceType::stDfu, QByteArray(R"({"start_addr":0,"len":0,"datas":[]})"));
    // After setMcuType the device asks for kind stDfu; a package holding that kind is still
    // refused, without any request.
    EXPECT_TRUE(failure(device->download(package.file(), {})) == StHidDownloadError::romFileNotMatch);
    EXPECT_TRUE(emulator->requests().empty());
}

// External-flash download.

class HidExFlashDownload : public HidDownload {
protected:
    void writeBin(std::size_t size) {
        // The seed 0x30 keeps this image different from the internal-flash records of seed 0 to 9.
        bin = pattern(size, 0x30);
        package.writeContent(HidDeviceType::exFlashBin, bin);
    }
    // The 16-byte digest expected at the front of the external flash.
    Bytes md5() const {
        const auto digest = CryptoUtils::md5(bin);
        return Bytes(digest.begin(), digest.end());
    }
    std::vector<HidPack> sentOf(HidCommand command) const {
        std::vector<HidPack> found;
        for (const auto& request : emulator->requests()) {
            if (request.command() == command) {
                found.push_back(request);
            }
        }
        return found;
    }
    Bytes bin;
};

TEST_F(HidExFlashDownload, AHeaderThatDiffersMovesTheImageBehindItAndWritesTheDigestLast) {
    writeBin(105);
    auto device = plug();
    ProgressLog progress;
    ASSERT_TRUE(succeeded(device->downloadBin(package.file(), progress.callback())));

    const auto commands = emulator->requestCommands();
    const std::vector<HidCommand> expected = {
        HidCommand::readDeviceMode, HidCommand::readExFlash,       HidCommand::eraseExFlash,
        HidCommand::writeExFlash,   HidCommand::writeExFlash,      HidCommand::writeExFlash,
        HidCommand::writeExFlash,   HidCommand::writeExFlashFinal,
    };
    EXPECT_EQ(commands, expected);
    // The header read covers 50 bytes from offset 0; a fresh flash does not hold this image's
    // digest there.
    EXPECT_EQ(payloadOf(sentOf(HidCommand::readExFlash)[0]), payloadOf(HidPack::readExFlash(0, 50)));
    // The erase covers the 50-byte header plus the 105-byte image: 0 to 155.
    EXPECT_EQ(payloadOf(sentOf(HidCommand::eraseExFlash)[0]), payloadOf(HidPack::eraseExFlash(0, 155)));
    const auto writes = sentOf(HidCommand::writeExFlash);
    // The image goes out in 52-byte writes: 105 = 52 + 52 + 1 at offsets 50, 102 and 154. The
    // fourth write puts the 16-byte digest at offset 0, after all image bytes.
    const std::vector<std::pair<std::uint32_t, std::size_t>> placed = {
        {50, 52}, {102, 52}, {154, 1}, {0, 16}};
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(Plinthkit::readNum<std::uint32_t>(writes[i].data(), 0), placed[i].first);
        // Each write payload is a 4-byte offset followed by its data, hence 4 + the data size.
        EXPECT_EQ(writes[i].data().size(), 4 + placed[i].second);
    }
    EXPECT_EQ(external(0, 16), md5());
    EXPECT_EQ(external(50, 105), bin);
    // Progress follows the three image writes, 0, 33.3…, 66.6…, then 100; the digest write adds no
    // value.
    EXPECT_EQ(progress.seen(), (std::vector<double>{0, 1.0 / 3 * 100, 2.0 / 3 * 100, 100}));

    // The same image again: the header now matches and nothing is erased or written.
    emulator->clearRequests();
    ProgressLog again;
    ASSERT_TRUE(succeeded(device->downloadBin(package.file(), again.callback())));
    // The download stops after the header read, without erasing, writing or reporting progress.
    EXPECT_EQ(emulator->requestCommands(),
              (std::vector<HidCommand>{HidCommand::readDeviceMode, HidCommand::readExFlash}));
    EXPECT_TRUE(again.seen().empty());
}

TEST_F(HidExFlashDownload, AFlashWithoutReadBackGetsTheImageAtItsOwnOffsetsAndNoDigest) {
    struct Case {
        const char* name;
        Fault fault;
    };
    // Both faults hit the first header read, so no header is read at all.
    for (const auto& c : {Case{"not supported", Fault::notSupported}, Case{"no reply", Fault::noReply}}) {
        SCOPED_TRACE(c.name);
        writeBin(105);
        auto device = plug();
        emulator->addFault({c.fault, 0x0F, 0x01, 1});
        ASSERT_TRUE(succeeded(device->downloadBin(package.file(), {})));
        // The header read is not tried again.
        EXPECT_EQ(countOf(HidCommand::readExFlash), 1);
        // Without a header the erase covers the image alone, 0 to 105.
        EXPECT_EQ(payloadOf(sentOf(HidCommand::eraseExFlash)[0]), payloadOf(HidPack::eraseExFlash(0, 105)));
        const auto writes = sentOf(HidCommand::writeExFlash);
        ASSERT_EQ(writes.size(), 3u);
        // Only three writes, all image: the last starts at 52 + 52 = 104, and no digest is
        // written, though the final request is still sent.
        EXPECT_EQ(Plinthkit::readNum<std::uint32_t>(writes[2].data(), 0), 104u);
        EXPECT_EQ(external(0, 105), bin);
        EXPECT_EQ(countOf(HidCommand::writeExFlashFinal), 1);
    }
}

// A header that never comes back whole reads as zero bytes: a flash that answers, with a header that
// differs.
TEST_F(HidExFlashDownload, AHeaderThatNeverReadsBackWholeCountsAsDiffering) {
    writeBin(60);
    auto device = plug();
    emulator->update(
        [](DeviceState& s) { s.queryReplies[DeviceState::key(HidCommand::readExFlash)] = Bytes(49, 0); });
    ASSERT_TRUE(succeeded(device->downloadBin(package.file(), {})));
    // Eleven reads, and the header is then treated as read and differing: the erase covers 50 + 60
    // = 110 bytes, and the digest and image land as usual.
    EXPECT_EQ(countOf(HidCommand::readExFlash), 11);
    EXPECT_EQ(payloadOf(sentOf(HidCommand::eraseExFlash)[0]), payloadOf(HidPack::eraseExFlash(0, 110)));
    EXPECT_EQ(external(0, 16), md5());
    EXPECT_EQ(external(50, 60), bin);
}

TEST_F(HidExFlashDownload, AMatchingHeaderSkipsTheDownload) {
    writeBin(300);
    auto device = plug();
    // The digest is put at the start of the external flash before the download, as a previous
    // download of the same image would leave it.
    emulator->update([this](DeviceState& s) {
        const Bytes digest = md5();
        std::copy(digest.begin(), digest.end(), s.externalFlash.begin());
    });
    ProgressLog progress;
    ASSERT_TRUE(succeeded(device->downloadBin(package.file(), progress.callback())));
    EXPECT_FALSE(sent(HidCommand::eraseExFlash));
    EXPECT_FALSE(sent(HidCommand::writeExFlash));
    EXPECT_FALSE(sent(HidCommand::writeExFlashFinal));
    EXPECT_TRUE(progress.seen().empty());
}

// A refused erase (the flash is busy) is tried again up to eleven times. An erase that gets no report at
// all costs a read time-out, so the third of them, in a row or not, ends the download.
TEST_F(HidExFlashDownload, ABusyFlashIsErasedAgainUpToElevenTimesASilentOneThreeTimes) {
    struct Case {
        const char* name;
        int busy; // refusals before the flash takes the erase
        std::vector<Emulator::FaultRule> faults;
        int erases;
        bool succeeds;
    };
    // A rule for erase requests from the `at`-th one on, for `times` of them; 0 means every one
    // after.
    const auto erase = [](Fault fault, int at, int times) {
        return Emulator::FaultRule{fault, 0x02, 0x01, at, times};
    };
    // Busy n means n refusals, so n + 1 erases up to the limit of eleven; busy 11 fails after
    // eleven. Silent erases end it on the third, counted in all the erases of this download. Here
    // these are erases 2, 4 and 6 of a busy flash, hence six. A garbage report counts as a
    // refusal, not as silence, so it runs to eleven.
    const std::vector<Case> cases = {
        {"busy 3 times", 3, {}, 4, true},
        {"busy 10 times", 10, {}, 11, true},
        {"busy 11 times", 11, {}, 11, false},
        {"never answers", 0, {erase(Fault::noReply, 1, 0)}, 3, false},
        {"answers late every time", 0, {erase(Fault::lateReply, 1, 0)}, 3, false},
        {"silent twice, then erased", 0, {erase(Fault::noReply, 1, 2)}, 3, true},
        {"silent three times while busy",
         10,
         {erase(Fault::noReply, 2, 1), erase(Fault::lateReply, 4, 1), erase(Fault::noReply, 6, 1)},
         6,
         false},
        {"a report that is no frame every time", 0, {erase(Fault::garbage, 1, 0)}, 11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBin(60);
        FlashSetup setup;
        setup.busyErases = c.busy;
        auto device = plug(Mode::app, setup);
        for (const auto& fault : c.faults) {
            emulator->addFault(fault);
        }
        auto future = device->downloadBin(package.file(), {});
        if (c.succeeds) {
            EXPECT_TRUE(succeeded(future));
            EXPECT_EQ(external(50, 60), bin);
        } else {
            const NvError error = failure(future);
            EXPECT_TRUE(error == DeviceCommuniteError::earseExFlashFailed) << error.what();
            EXPECT_EQ(error.device(), device);
            // A failed erase ends the download before any image byte is written.
            EXPECT_FALSE(sent(HidCommand::writeExFlash));
        }
        EXPECT_EQ(countOf(HidCommand::eraseExFlash), c.erases);
    }
}

TEST_F(HidExFlashDownload, FaultsEndInTheirErrorAndLeaveAHeaderThatDoesNotMatch) {
    struct Case {
        const char* name;
        Emulator::FaultRule fault;
        NvError expected;
    };
    // A 150-byte image goes out as 52 + 52 + 46, so the fourth matching write is the digest.
    const std::vector<Case> cases = {
        {"record 2 not acknowledged",
         {Fault::negativeAck, 0x03, 0x01, 2},
         NvError(StHidDownloadError::writeRecordFailed)},
        {"digest not acknowledged",
         {Fault::negativeAck, 0x03, 0x01, 4},
         NvError(StHidDownloadError::writeExFlashMd5Failed)},
        {"final not acknowledged",
         {Fault::noReply, 0x03, 0x02, 1},
         NvError(StHidDownloadError::writeExFlashFinalFailed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBin(150);
        auto device = plug();
        emulator->addFault(c.fault);
        const NvError error = failure(device->downloadBin(package.file(), {}));
        EXPECT_TRUE(error == c.expected) << error.what();
        if (error == StHidDownloadError::writeRecordFailed) {
            ASSERT_TRUE(error.record());
            // The second record, index 1, starts 52 bytes into the image.
            EXPECT_EQ(error.record()->index, 1);
            EXPECT_EQ(error.record()->addr, 52u);
        }
        // The digest goes out only after the last record, so a download that stopped before it is done
        // again in full.
        emulator->clearFaults();
        emulator->clearRequests();
        ASSERT_TRUE(succeeded(device->downloadBin(package.file(), {})));
        if (error == StHidDownloadError::writeRecordFailed) {
            // Three image writes and the digest again, since the header still did not match.
            EXPECT_EQ(countOf(HidCommand::writeExFlash), 4);
        }
        EXPECT_EQ(external(0, 16), md5());
        EXPECT_EQ(external(50, 150), bin);
    }
}

// Every step of the external-flash download against every way its reply can go wrong. A header that cannot
// be read is no header, and a refused erase is tried again: both still end with the image in place; any
// other step fails with its own error. A late reply left waiting is never taken for the answer to a later
// request, and a second download then puts the image behind a header that names it.
TEST_F(HidExFlashDownload, EachStepFailsOrRecoversOnEveryBadReplyAndALateOneIsNeverTakenForALaterRequest) {
    struct Step {
        const char* name;
        HidCommand command;
        int at;
        std::optional<NvError> expected; // none: the download still succeeds
    };
    // With no error expected, the download recovers from that step's fault.
    const Step steps[] = {
        {"header read", HidCommand::readExFlash, 1, std::nullopt},
        {"erase", HidCommand::eraseExFlash, 1, std::nullopt},
        {"record 2", HidCommand::writeExFlash, 2, NvError(StHidDownloadError::writeRecordFailed)},
        {"digest", HidCommand::writeExFlash, 4, NvError(StHidDownloadError::writeExFlashMd5Failed)},
        {"final", HidCommand::writeExFlashFinal, 1, NvError(StHidDownloadError::writeExFlashFinalFailed)},
    };
    for (const Fault fault : badReplies) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(nameOf(fault)) + " at the " + step.name);
            writeBin(150);
            auto device = plug();
            emulator->addFault({fault, step.command.mainCmd, step.command.subCmd, step.at});
            auto expected = step.expected;
            // When the device vanishes at a step that is otherwise recovered from, the erase that
            // follows has no device to go to.
            if (fault == Fault::vanish && !expected) {
                expected = NvError(DeviceCommuniteError::earseExFlashFailed); // nobody left to erase
            }
            const auto error = NvError::failureOf(device->downloadBin(package.file(), {}));
            if (expected) {
                ASSERT_TRUE(error);
                EXPECT_TRUE(*error == *expected) << error->what();
                if (*error == StHidDownloadError::writeRecordFailed) {
                    ASSERT_TRUE(error->record());
                    EXPECT_EQ(error->record()->index, 1);
                    EXPECT_EQ(countOf(HidCommand::writeExFlash), 2);
                }
            } else {
                ASSERT_FALSE(error) << error->what();
                // A failed header read leaves the image at offset 0, erased once. A failed erase
                // is retried once, leaving the image at 50 behind the header.
                const bool header = step.command != HidCommand::readExFlash;
                EXPECT_EQ(external(header ? 50 : 0, 150), bin);
                EXPECT_EQ(countOf(HidCommand::eraseExFlash), header ? 2 : 1);
            }
            if (fault == Fault::vanish) {
                continue;
            }
            emulator->clearFaults();
            emulator->clearRequests();
            // Whatever the first attempt left, the repeat must finish with the digest at 0 and the
            // image at 50.
            ASSERT_TRUE(succeeded(device->downloadBin(package.file(), {})));
            EXPECT_EQ(external(0, 16), md5());
            EXPECT_EQ(external(50, 150), bin);
            EXPECT_EQ(flash->counters().refused, 0);
        }
    }
}

using HidExFlashDownloadDeathTest = HidExFlashDownload;

// What quitting does to a download under way: its worker is told to stop, the pause it is in ends, nothing
// more is sent, and the download fails with the error of the step it was in.
TEST_F(HidExFlashDownloadDeathTest, TheEndOfTheApplicationStopsADownloadBetweenExchanges) {
    // The threadsafe style runs the statement in a freshly started child process. The download's
    // worker threads then exist only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            writeBin(60);
            FlashSetup setup;
            setup.busyErases = 11;
            auto device = plug(Mode::app, setup);
            // Only a stop ends a pause this long.
            const auto longPauses = StHidDownload::settings().overrideWith({11, std::chrono::hours(1)});
            auto download = device->downloadBin(package.file(), {});
            while (countOf(HidCommand::eraseExFlash) == 0) {
                std::this_thread::sleep_for(1ms);
            }
            Plinthkit::Worker::stopAll();
            const auto error = NvError::failureOf(download);
            const bool stopped = error && *error == DeviceCommuniteError::earseExFlashFailed &&
                                 countOf(HidCommand::eraseExFlash) == 1;
            package.remove();
            std::_Exit(stopped ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(HidExFlashDownload, TheSwitchToTheApplicationAndTheImageComeFirst) {
    writeBin(60);
    auto inBootloader = plug(Mode::bootloader);
    emulator->update([](DeviceState& s) { s.reset.comesBack = ResetBehaviour::Return::never; });
    // A device in its bootloader must first reset into its application. When it never comes back,
    // the download fails before the header is read.
    EXPECT_TRUE(failure(inBootloader->downloadBin(package.file(), {})) ==
                StHidDownloadError::rebootToAppFailed);
    EXPECT_FALSE(sent(HidCommand::readExFlash));

    // A package with no image files at all. It is refused before the device is asked anything.
    FirmwarePackage withoutImage;
    auto device = plug();
    EXPECT_TRUE(failure(device->downloadBin(withoutImage.file(), {})) == StHidDownloadError::romFileNotMatch);
    EXPECT_TRUE(emulator->requests().empty());
}

} // namespace
} // namespace NvKit::Testing
