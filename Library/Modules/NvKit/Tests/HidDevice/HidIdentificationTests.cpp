// Identification of a HID device and its switch between application and bootloader.
#include "EmulatedBus.h"

namespace NvKit::Testing {
namespace {

using Emulator::Mode;
using Emulator::ResetBehaviour;
using HidIdentification = EmulatedBus;
using HidModeSwitch = EmulatedBus;

// Order in which identification sends its requests. Every device is asked the first seven. Only a
// device that reports the application mode is also asked the last two, for its functions and its
// limits.
const std::vector<HidCommand> identificationRequests = {
    HidCommand::readCompanyId,
    HidCommand::readDeviceModelId,
    HidCommand::readDeviceMode,
    HidCommand::readDeviceModelName,
    HidCommand::readMcuType,
    HidCommand::readDeviceLcdSize,
    HidCommand::readDeviceProductName,
    HidCommand::readDeviceSupportFunction,
    HidCommand::readDeviceParameterMaxMin,
};

// Baseline application device that every test copies and then alters. The support reply maps byte
// for byte to the function flags: {1,0,1,1,0,0,0,2} is read as
// {true,false,true,true,false,false,false,false}, so the trailing 2 counts as false.
DeviceState appDevice() {
    DeviceState state;
    state.identity = {0x00C0FFEE, 0x0203, Mode::app, "NV-200", "HT32F52352", 128, 32, "Nolvane Two"};
    state.supportFunctionReply = {1, 0, 1, 1, 0, 0, 0, 2};
    return state;
}

TEST_F(HidIdentification, AnApplicationIsAskedNineQuestionsInOrderAndOwnsItsHandle) {
    // The test keeps the emulator in `device`, so later calls such as `bus.openHandles(device)`
    // can inspect it.
    device = std::make_shared<DeviceEmulator>(appDevice());
    path = bus.plug(device);
    auto hid = HidUtils::getDevice(path);
    ASSERT_TRUE(hid);
    // All nine requests arrive, in the listed order, before `getDevice` returns.
    EXPECT_EQ(commands(), identificationRequests);

    EXPECT_EQ(hid->companyId(), 0x00C0FFEEu);
    EXPECT_EQ(hid->modelId(), 0x0203);
    EXPECT_EQ(hid->state(), NvDeviceState::app);
    EXPECT_EQ(hid->modelName(), QStringLiteral("NV-200"));
    EXPECT_EQ(hid->name(), QStringLiteral("Nolvane Two"));
    EXPECT_EQ(hid->mcuType(), HidDeviceType::htHid);
    EXPECT_EQ(hid->lcdSize(), QSizeF(128, 32));
    EXPECT_EQ(hid->path(), QString::fromStdString(path));
    EXPECT_EQ(hid->usbType(), UsbType::hid);
    EXPECT_FALSE(hid->isRebooting());
    EXPECT_EQ(hid->functionType(), (NvDeviceFunction{true, false, true, true, false, false, false, false}));
    const auto limits = hid->maxMinParameter();
    EXPECT_EQ(limits.maxPower, 200); // 2000 tenths
    EXPECT_DOUBLE_EQ(limits.maxVoltage, 4.2);
    EXPECT_EQ(hid->pictureCount(), 12);
    EXPECT_TRUE(hid->description().endsWith(QStringLiteral(", state = app")));

    // The identified device holds the only open handle, and dropping the last shared pointer to it
    // closes that handle.
    EXPECT_EQ(bus.openHandles(device), 1);
    hid.reset();
    EXPECT_EQ(bus.openHandles(device), 0);
}

TEST_F(HidIdentification, ABootloaderIsNotAskedForFunctionsOrLimits) {
    DeviceState state = appDevice();
    // Only the reported mode differs from the application case, so the shorter request list is due
    // to the mode alone.
    state.identity.mode = Mode::bootloader;
    device = std::make_shared<DeviceEmulator>(state);
    path = bus.plug(device);
    const auto hid = HidUtils::getDevice(path);
    ASSERT_TRUE(hid);
    EXPECT_EQ(commands(),
              std::vector<HidCommand>(identificationRequests.begin(), identificationRequests.begin() + 7));
    EXPECT_EQ(hid->state(), NvDeviceState::bootloader);
    // With no function or limits request sent, these stay at their all-false and default values
    // instead of coming from the emulator.
    EXPECT_EQ(hid->functionType(), NvDeviceFunction::allFalse());
    EXPECT_EQ(hid->maxMinParameter(), NvDeviceMaxMinParameter::defaultValue());
}

TEST_F(HidIdentification, AMissingFactGivesNoDeviceAndClosesTheHandle) {
    struct Case {
        const char* what;
        std::function<void(DeviceEmulator&)> setUp;
        std::size_t requests;
    };
    std::vector<Case> cases;
    // Only the first seven requests are made to fail, since a bootloader is asked exactly those. A
    // case expects `i + 1` requests, so identification stops right at the request that failed.
    for (std::size_t i = 0; i < 7; ++i) {
        const HidCommand command = identificationRequests[i];
        cases.push_back({"no reply",
                         [command](DeviceEmulator& d) {
                             d.addFault(rule(Fault::noReply, command.mainCmd, command.subCmd));
                         },
                         i + 1});
        cases.push_back({"late reply",
                         [command](DeviceEmulator& d) {
                             d.addFault(rule(Fault::lateReply, command.mainCmd, command.subCmd));
                         },
                         i + 1});
        cases.push_back({"not supported",
                         [command](DeviceEmulator& d) {
                             d.addFault(rule(Fault::notSupported, command.mainCmd, command.subCmd));
                         },
                         i + 1});
    }
    // The case expects the third request to end identification, so the altered reply under this
    // key is rejected rather than taken as a mode.
    cases.push_back({"mode 3", [](DeviceEmulator& d) { d.state().queryReplies[0x0010] = Bytes{3}; }, 3});
    // An empty model name is treated as a missing fact: identification stops at the fourth
    // request, the model-name read.
    cases.push_back({"empty model name", [](DeviceEmulator& d) { d.state().identity.modelName.clear(); }, 4});
    // A width of 2000 is rejected at the sixth request, the display-size read, instead of being
    // stored.
    cases.push_back(
        {"display of 2000 pixels", [](DeviceEmulator& d) { d.state().identity.lcdWidth = 2000; }, 6});
    // The expected count of four shows the wrong-length fault stops identification at the fourth
    // request.
    cases.push_back(
        {"wrong length", [](DeviceEmulator& d) { d.addFault(rule(Fault::wrongLength, 0x01, 0x07)); }, 4});

    for (const auto& c : cases) {
        // Each case starts from a fresh emulator and is unplugged at the end, so request and
        // handle counts belong to that case only.
        device = std::make_shared<DeviceEmulator>(appDevice());
        c.setUp(*device);
        path = bus.plug(device);
        EXPECT_EQ(HidUtils::getDevice(path), nullptr) << c.what << " at " << c.requests;
        EXPECT_EQ(commands().size(), c.requests) << c.what;
        // A failed identification must not leave its handle open.
        EXPECT_EQ(bus.openHandles(device), 0) << c.what;
        bus.unplug(device);
    }
    // A path with no plugged device also yields no device.
    EXPECT_EQ(HidUtils::getDevice("/dev/no-such-node"), nullptr);
}

TEST_F(HidIdentification, RepliesThatAreThereButOddAreReadSoundly) {
    DeviceState state = appDevice();
    // Eight zero bytes for the model name and a single zero byte for the product name both come
    // out as "Unknow" rather than failing identification.
    state.queryReplies[DeviceState::key(HidCommand::readDeviceModelName)] = Bytes(8, 0);
    state.queryReplies[DeviceState::key(HidCommand::readDeviceProductName)] = Bytes{0};
    // A limits reply of 35 bytes of 0x07 is not used; the limits fall back to their defaults.
    state.limitsReply = Bytes(35, 0x07);
    auto hid = HidUtils::getDevice(bus.plug(device = std::make_shared<DeviceEmulator>(state)));
    ASSERT_TRUE(hid);
    EXPECT_EQ(hid->modelName(), QStringLiteral("Unknow"));
    EXPECT_EQ(hid->name(), QStringLiteral("Unknow"));
    EXPECT_EQ(hid->maxMinParameter(), NvDeviceMaxMinParameter::defaultValue());
    EXPECT_TRUE(hid->functionType().display); // the flags still come from their own reply
    EXPECT_EQ(hid->mcuType(), HidDeviceType::htHid);

    state = appDevice();
    // A three-byte support reply gives all-false flags. The limits, which come from their own
    // reply, are still read.
    state.supportFunctionReply = Bytes{1, 1, 1};
    // The MCU text decides the device type. This text yields `stDfu`, while the baseline text
    // yields `htHid`.
    state.identity.mcuText = "stm32f0";
    hid = HidUtils::getDevice(bus.plug(device = std::make_shared<DeviceEmulator>(state)));
    ASSERT_TRUE(hid);
    EXPECT_EQ(hid->functionType(), NvDeviceFunction::allFalse());
    EXPECT_EQ(hid->maxMinParameter().maxPower, 200);
    EXPECT_EQ(hid->mcuType(), HidDeviceType::stDfu);
}

TEST_F(HidIdentification, DevicesAreEqualByPathOnly) {
    const auto first = plugAndIdentify(appDevice());
    const auto firstPath = path;
    const auto second = plugAndIdentify(appDevice());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isEqual(first.get()));
    EXPECT_FALSE(first->isEqual(second.get()));
    EXPECT_FALSE(first->isEqual(nullptr));
    // A device of another state, model id and type, but with the first device's path, still
    // compares equal.
    const NvStHidDevice samePath(nullptr, NvDeviceState::bootloader, 99, QString::fromStdString(firstPath),
                                 QSizeF(), QString(), QString(), 0, HidDeviceType::stHid,
                                 NvDeviceFunction::allFalse(), NvDeviceMaxMinParameter::defaultValue());
    EXPECT_TRUE(first->isEqual(&samePath));
    // A plain `NvIDevice` with the same path does not compare equal, so the kind of the other
    // object matters as well as the path.
    const NvIDevice base(99, QString::fromStdString(firstPath), QSizeF(), QString(), QString(), 0,
                         HidDeviceType::stHid, NvDeviceFunction::allFalse(),
                         NvDeviceMaxMinParameter::defaultValue());
    EXPECT_FALSE(first->isEqual(&base));
}

TEST_F(HidModeSwitch, UnknowAndTheModeItIsInNeedNoReset) {
    const auto hid = plugAndIdentify(appDevice());
    ASSERT_TRUE(hid);
    // Asking for the unknow state fails without sending anything.
    EXPECT_FALSE(hid->setTo(NvDeviceState::unknow));
    EXPECT_TRUE(commands().empty());

    // The change is made on the emulator only, so the later name check shows whether anything was
    // read again.
    device->update([](DeviceState& s) { s.identity.modelName = "changed"; });
    // Asking for the mode the device is already in costs one mode read and no reset.
    EXPECT_TRUE(hid->setTo(NvDeviceState::app));
    EXPECT_EQ(commands(), std::vector<HidCommand>{HidCommand::readDeviceMode});
    EXPECT_EQ(hid->state(), NvDeviceState::app);
    EXPECT_FALSE(hid->isRebooting());
    EXPECT_EQ(hid->modelName(), QStringLiteral("NV-200")); // nothing re-read
}

TEST_F(HidModeSwitch, ToTheBootloaderAndBackOnANewHandle) {
    DeviceState state = appDevice();
    // After the reset the device returns at the same node and stays absent for two enumerations.
    state.reset = {ResetBehaviour::Return::sameNode, false, 2};
    const auto hid = plugAndIdentify(state);
    ASSERT_TRUE(hid);
    auto oldHandle = hid->handle();

    ASSERT_TRUE(hid->setTo(NvDeviceState::bootloader));
    EXPECT_EQ(hid->state(), NvDeviceState::bootloader);
    EXPECT_FALSE(hid->isRebooting());
    EXPECT_NE(hid->handle(), oldHandle);
    EXPECT_EQ(bus.enumerations(), 3);    // absent twice, found at the third look
    // Only the test still holds the old handle, so the device released it once it reset.
    EXPECT_EQ(oldHandle.use_count(), 1); // the device let go of it right after the reset
    auto requests = device->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].command(), HidCommand::readDeviceMode);
    EXPECT_EQ(requests[1].command(), HidCommand::resetDevice);
    EXPECT_EQ(payloadOf(requests[1]), Bytes{0x00});
    EXPECT_EQ(requests[2].command(), HidCommand::readDeviceMode);

    // Back to the application, which is asked again what it reports about itself.
    device->clearRequests();
    device->update([](DeviceState& s) {
        s.identity.modelName = "NV-201";
        s.identity.productName = "Nolvane Two+";
        s.identity.lcdWidth = 96;
        // Zero absences makes the device visible at the first enumeration after this reset.
        s.reset.absentForEnumerations = 0;
        s.supportFunctionReply = {1, 1, 1, 1, 1, 1, 1, 1};
    });
    ASSERT_TRUE(hid->setTo(NvDeviceState::app));
    requests = device->requests();
    // After the return to the application, only the model name, product name, functions and
    // display size are read again. The company and model ids keep their earlier values, as the
    // check on `modelId` confirms.
    const std::vector<HidCommand> expected = {
        HidCommand::readDeviceMode,        HidCommand::resetDevice,
        HidCommand::readDeviceMode,        HidCommand::readDeviceModelName,
        HidCommand::readDeviceProductName, HidCommand::readDeviceSupportFunction,
        HidCommand::readDeviceLcdSize,
    };
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(payloadOf(requests[1]), Bytes{0x01});
    EXPECT_EQ(hid->state(), NvDeviceState::app);
    EXPECT_EQ(hid->modelName(), QStringLiteral("NV-201"));
    EXPECT_EQ(hid->name(), QStringLiteral("Nolvane Two+"));
    EXPECT_EQ(hid->lcdSize(), QSizeF(96, 32));
    EXPECT_TRUE(hid->functionType().voltageLine);
    EXPECT_EQ(hid->modelId(), 0x0203);
    oldHandle.reset();
    // Each switch reopened a handle, but only the current one stays open.
    EXPECT_EQ(bus.openHandles(device), 1); // every handle but the last one is closed
}

TEST_F(HidModeSwitch, ReachingTheApplicationWithoutFunctionsKeepsTheDisplaySizeUnread) {
    DeviceState state = appDevice();
    state.identity.mode = Mode::bootloader;
    state.reset = {ResetBehaviour::Return::sameNode, false, 0};
    const auto hid = plugAndIdentify(state);
    ASSERT_TRUE(hid);
    device->update([](DeviceState& s) {
        s.identity.modelName = "";
        s.identity.lcdWidth = 64;
    });
    // This silences the support-function request, which the last check shows is the final one
    // sent.
    device->addFault(rule(Fault::noReply, 0x10, 0x00));
    ASSERT_TRUE(hid->setTo(NvDeviceState::app));
    EXPECT_EQ(hid->functionType(), NvDeviceFunction::allFalse());
    // The display size keeps its old value although the emulator now reports a width of 64,
    // because the read stops after the functions fail.
    EXPECT_EQ(hid->lcdSize(), QSizeF(128, 32));
    EXPECT_EQ(hid->modelName(), QStringLiteral("NV-200")); // an empty text keeps the old one
    EXPECT_EQ(commands().back(), HidCommand::readDeviceSupportFunction);
}

TEST_F(HidModeSwitch, ADeviceThatDoesNotComeBackAsAskedIsPolledThirtyTimesThenGivenUp) {
    struct Case {
        const char* what;
        ResetBehaviour reset;
        int opens; // handles left open afterwards
    };
    const Case cases[] = {
        {"never comes back", {ResetBehaviour::Return::never, false, 0}, 0},
        {"comes back in the wrong mode", {ResetBehaviour::Return::sameNode, true, 0}, 0},
    };
    for (const auto& c : cases) {
        DeviceState state = appDevice();
        state.reset = c.reset;
        const auto hid = plugAndIdentify(state);
        ASSERT_TRUE(hid);
        const int before = bus.enumerations();
        EXPECT_FALSE(hid->setTo(NvDeviceState::bootloader)) << c.what;
        // Each failed switch spends exactly thirty enumerations before giving up.
        EXPECT_EQ(bus.enumerations() - before, 30) << c.what;
        EXPECT_FALSE(hid->isRebooting()) << c.what;
        // A failed switch leaves the recorded state and the rebooting flag as they were before the
        // call, and closes every handle.
        EXPECT_EQ(hid->state(), NvDeviceState::app) << c.what;
        EXPECT_EQ(bus.openHandles(device), c.opens) << c.what;
        bus.unplug(device);
    }
}

// A device that is back at its path but lets the mode request pass without any report would cost a read
// time-out at every one of the thirty polls; the third such poll ends the switch. Fewer silences, or
// replies of another mode, keep it polling.
TEST_F(HidModeSwitch, ADeviceThatIsBackButSilentIsGivenUpAtItsThirdUnansweredPoll) {
    struct Case {
        const char* what;
        bool wrongMode;                // comes back as the application
        std::vector<FaultRule> faults; // on the mode requests after the first, which comes before the reset
        std::size_t polls;             // mode requests after the reset
        bool switched;
    };
    // Builds a fault on the mode request numbered `at`, counting the one sent before the reset.
    // The cases show that `times` 0 repeats the fault on every later request, while a positive
    // value limits it to that many.
    const auto mode = [](Fault fault, int at, int times) { return rule(fault, 0x00, 0x10, at, times); };
    const std::vector<Case> cases = {
        {"never answers", false, {mode(Fault::noReply, 2, 0)}, 3, false},
        {"answers late every time", false, {mode(Fault::lateReply, 2, 0)}, 3, false},
        {"silent twice, then back", false, {mode(Fault::noReply, 2, 2)}, 3, true},
        {"silent now and then, in the wrong mode otherwise",
         true,
         {mode(Fault::noReply, 3, 1), mode(Fault::noReply, 10, 1), mode(Fault::noReply, 20, 1)},
         19,
         false},
        {"a report that is no frame every time", false, {mode(Fault::garbage, 2, 0)}, 30, false},
    };
    for (const auto& c : cases) {
        DeviceState state = appDevice();
        state.reset = {ResetBehaviour::Return::sameNode, c.wrongMode, 0};
        const auto hid = plugAndIdentify(state);
        ASSERT_TRUE(hid);
        for (const auto& fault : c.faults) {
            device->addFault(fault);
        }
        EXPECT_EQ(hid->setTo(NvDeviceState::bootloader), c.switched) << c.what;
        // The one extra mode request is the read made before the reset.
        EXPECT_EQ(countOf(commands(), HidCommand::readDeviceMode), 1 + c.polls) << c.what;
        EXPECT_FALSE(hid->isRebooting()) << c.what;
        EXPECT_EQ(bus.openHandles(device), c.switched ? 1 : 0) << c.what;
        bus.unplug(device);
    }
}

TEST_F(HidModeSwitch, AFailedResetWriteGivesUpAtOnce) {
    const auto hid = plugAndIdentify(appDevice());
    ASSERT_TRUE(hid);
    // Unplugging makes the reset write fail, and the switch then ends without a single
    // enumeration.
    bus.unplug(device);
    const int before = bus.enumerations();
    EXPECT_FALSE(hid->setTo(NvDeviceState::bootloader));
    EXPECT_FALSE(hid->isRebooting());
    EXPECT_EQ(bus.enumerations(), before);

    hid->closeHandle();
    EXPECT_FALSE(hid->setTo(NvDeviceState::bootloader));
    // The future form fails with `rebootFailed` and carries the device that failed.
    const auto error = failureOf(hid->setToFuture(NvDeviceState::bootloader));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, DownloadError::rebootFailed);
    EXPECT_EQ(error->device(), hid);
}

TEST_F(HidModeSwitch, OnlyTheDeviceAtItsOwnPathIsOpenedAgain) {
    auto other = std::make_shared<DeviceEmulator>(appDevice());
    DeviceState state = appDevice();
    state.reset = {ResetBehaviour::Return::sameNode, false, 0};
    device = std::make_shared<DeviceEmulator>(state);
    bus.plug(other, "/dev/emu-first");
    path = bus.plug(device, "/dev/emu-second");
    const auto hid = HidUtils::getDevice(path);
    ASSERT_TRUE(hid);
    other->clearRequests();
    ASSERT_TRUE(hid->setTo(NvDeviceState::bootloader));
    // The other device at its own path gets no request and no handle during the switch.
    EXPECT_TRUE(other->requests().empty());
    EXPECT_EQ(bus.openHandles(other), 0);
}

TEST_F(HidModeSwitch, ASwitchRunsOnTheCallersThreadAndShowsItIsRebooting) {
    DeviceState state = appDevice();
    state.reset = {ResetBehaviour::Return::sameNode, false, 5};
    const auto hid = plugAndIdentify(state);
    ASSERT_TRUE(hid);
    // These settings are overridden only while `slowerPolls` is alive.
    const auto slowerPolls = NvStHidDevice::settings().overrideWith({5ms, 30, 201});
    std::atomic<bool> seenRebooting{false};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            // The flag is sticky: once `isRebooting` has been seen true, later false readings do
            // not clear it.
            seenRebooting = seenRebooting || hid->isRebooting();
            std::this_thread::yield();
        }
    });
    // `setTo` blocks until the switch ends, and `isRebooting` is true for at least part of that
    // time.
    EXPECT_TRUE(hid->setTo(NvDeviceState::bootloader));
    done = true;
    watcher.join();
    EXPECT_TRUE(seenRebooting);
    EXPECT_FALSE(hid->isRebooting());
}

} // namespace
} // namespace NvKit::Testing
