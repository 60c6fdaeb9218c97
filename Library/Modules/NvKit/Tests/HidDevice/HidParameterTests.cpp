// Reading and writing the parameters of a HID device.
#include "EmulatedBus.h"

namespace NvKit::Testing {
namespace {

using Emulator::DeviceMemory;
using Emulator::StoredParameters;
using HidParameterRead = EmulatedBus;
using HidParameterWrite = EmulatedBus;

// The requests a parameter read sends, in order. Tests compare the recorded commands against this
// list or a prefix of it, so a read that stops at entry i has sent exactly entries 0..i.
const std::vector<HidCommand> readRequests = {
    HidCommand::readTcr,
    HidCommand::readPower,
    HidCommand::readLcdLight,
    HidCommand::readPowerLine,
    HidCommand::readTemperatureLine,
    HidCommand::readTemperatureLine2,
    HidCommand::readTemperatureLine3,
    HidCommand::readVoltageLine,
};

// The requests a parameter write sends, in order, framed by the start and the end. The curves come
// before TCR, power and brightness, unlike the read order above. Prefixes of this list show where
// a failing write stopped.
const std::vector<HidCommand> writeRequests = {
    HidCommand::writeParameterStart,
    HidCommand::writePowerLine,
    HidCommand::writeVoltageLine,
    HidCommand::writeTemperatureLine,
    HidCommand::writeTemperatureLine2,
    HidCommand::writeTemperatureLine3,
    HidCommand::writeTcr,
    HidCommand::writePower,
    HidCommand::writeLcdLight,
    HidCommand::writeParameterEnd,
};

// Gives each field a distinct value so that a swapped or misscaled field shows in a compare. The
// write test reads the stored values back: 3.999 volts is kept as 399 hundredths, the powerLine
// value 100 as 1000 tenths, and the fahrenheit second curve is stored with unit 1.
std::shared_ptr<Parameter> sampleParameter() {
    return std::make_shared<Parameter>(
        /*tcrM1*/ 11, /*tcrM2*/ 12, /*tcrNi*/ 13, /*tcrTi*/ 14, /*tcrSs*/ 15, /*powerM1*/ 21, /*powerM2*/ 22,
        /*powerNi*/ 23, /*powerTi*/ 24, /*powerSs*/ 25, /*lcdLight*/ 300,
        std::vector<std::uint16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
        TemperatureLine(TemperatureUnit::degreesCelsius, {200, 210, 220, 230, 240, 250, 260, 270, 280, 290}),
        TemperatureLine(TemperatureUnit::fahrenheit, {400, 410, 420, 430, 440, 450, 460, 470, 480, 490}),
        TemperatureLine(TemperatureUnit::degreesCelsius, {100, 100, 100, 100, 100, 100, 100, 100, 100, 315}),
        std::vector<double>{2.3, 3.999, 3.0, 3.1, 3.2, 3.3, 3.4, 3.5, 3.6, 4.2});
}

// Reads back a record installed in device memory and checks how each stored field is mapped and
// scaled into the Parameter.
TEST_F(HidParameterRead, EightReadsInOrderGiveTheRecord) {
    const auto hid = plugAndIdentify();
    ASSERT_TRUE(hid);
    StoredParameters stored;
    // Mapped by position: ss=5, ni=1, ti=2, M1=3, M2=4. The read order below is m1, m2, ni, ti,
    // ss.
    stored.tcr = {5, 1, 2, 3, 4};          // ss, ni, ti, M1, M2
    // Divided by ten on the way in: 125 becomes 12, 100 becomes 10 and 80 becomes 8, which gives
    // {8, 7, 10, 9, 12} in m1, m2, ni, ti, ss order.
    stored.power = {125, 100, 90, 80, 70}; // tenths
    stored.lcdLight = 0x012C;
    // Also divided by ten: 105 gives 10, 119 gives 11 and 65535 gives 6553.
    stored.powerLine = {105, 119, 0, 1, 2, 3, 4, 5, 6, 65535};
    // Hundredths: 370 reads as 3.7 and 420 as 4.2.
    stored.voltageLine = {370, 0, 1, 2, 3, 4, 5, 6, 7, 420};
    DeviceMemory::install(*device, stored);

    auto future = hid->readParas();
    EXPECT_EQ(failureOf(future), std::nullopt);
    // Exactly eight requests, with no repeats on a healthy device.
    EXPECT_EQ(commands(), readRequests);
    const auto parameter = future.result();
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->tcrValue, (ParameterValue{/*m1*/ 3, /*m2*/ 4, /*ni*/ 1, /*ti*/ 2, /*ss*/ 5}));
    EXPECT_EQ(parameter->powerValue, (ParameterValue{8, 7, 10, 9, 12}));
    EXPECT_EQ(parameter->lcdLigth, 300);
    EXPECT_EQ(parameter->powerLine, (std::vector<std::uint16_t>{10, 11, 0, 0, 0, 0, 0, 0, 0, 6553}));
    // The temperature curves are not set in stored, so these checks rest on what
    // DeviceMemory::install puts there by default.
    EXPECT_EQ(parameter->temperatureLine.unit, TemperatureUnit::degreesCelsius);
    EXPECT_EQ(parameter->temperatureLine3.unit, TemperatureUnit::fahrenheit);
    EXPECT_EQ(parameter->temperatureLine3.data.front(), 400);
    EXPECT_DOUBLE_EQ(parameter->voltageLine.front(), 3.7);
    EXPECT_DOUBLE_EQ(parameter->voltageLine.back(), 4.2);
    EXPECT_EQ(parameter->deviceType(), UsbType::hid);
    EXPECT_EQ(parameter->rawData(), std::nullopt);
    // readParas hands the record to the caller only; the device's own parameter stays null.
    EXPECT_EQ(hid->parameter(), nullptr); // the caller keeps it
}

// Each of the eight reads gets three kinds of failure, plus four malformed payloads. Every case
// must end with readParameterFailed after the failing request, with nothing sent after it.
TEST_F(HidParameterRead, AMissingOrShortReplyEndsTheReadThere) {
    struct Case {
        const char* what;
        std::size_t failing; // position in the read order
        std::function<void(DeviceEmulator&)> setUp;
    };
    std::vector<Case> cases;
    for (std::size_t i = 0; i < readRequests.size(); ++i) {
        const HidCommand command = readRequests[i];
        cases.push_back({"no reply", i, [command](DeviceEmulator& d) {
                             d.addFault(rule(Fault::noReply, command.mainCmd, command.subCmd));
                         }});
        cases.push_back({"late reply", i, [command](DeviceEmulator& d) {
                             d.addFault(rule(Fault::lateReply, command.mainCmd, command.subCmd));
                         }});
        cases.push_back({"not supported", i, [command](DeviceEmulator& d) {
                             d.addFault(rule(Fault::notSupported, command.mainCmd, command.subCmd));
                         }});
    }
    // Replaces the device's handler for one command with one that answers any request of it with a
    // fixed payload. A payload of the wrong size or content reaches the parser unchanged.
    const auto shortReply = [](HidCommand command, Bytes payload) {
        return [command, payload = std::move(payload)](DeviceEmulator& d) {
            d.setHandler(command, [payload](const HidPack& request, DeviceState&) {
                return std::vector<HidPack>{HidPack(request.command(), payload)};
            });
        };
    };
    // Nine bytes is one short of the five 16-bit values a TCR reply carries.
    cases.push_back({"TCR of 9 bytes", 0, shortReply(HidCommand::readTcr, Bytes(9, 1))});
    cases.push_back({"brightness of 1 byte", 2, shortReply(HidCommand::readLcdLight, Bytes{0x2C})});
    // Nineteen bytes is one short of ten 16-bit curve points.
    cases.push_back({"power curve of 19 bytes", 3, shortReply(HidCommand::readPowerLine, Bytes(19, 1))});
    // The first value is the unit. 2 is neither of the units the write test uses (0 for celsius, 1
    // for fahrenheit). It fails the second curve, the sixth read (position 5).
    cases.push_back(
        {"temperature unit 2", 5,
         shortReply(HidCommand::readTemperatureLine2, u16Bytes({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))});

    // Each case gets a newly plugged device and fresh default memory before its fault is added, so
    // no fault or state carries over from the case before.
    for (const auto& c : cases) {
        const auto hid = plugAndIdentify();
        ASSERT_TRUE(hid);
        DeviceMemory::install(*device);
        c.setUp(*device);
        const auto error = failureOf(hid->readParas());
        ASSERT_TRUE(error) << c.what << " at " << c.failing;
        EXPECT_EQ(*error, DeviceCommuniteError::readParameterFailed) << c.what;
        // A prefix through the failing request: no retry and no later read.
        EXPECT_EQ(commands(),
                  std::vector<HidCommand>(readRequests.begin(), readRequests.begin() + c.failing + 1))
            << c.what << " at " << c.failing;
        bus.unplug(device);
    }
}

// Writes the sample record, checks the raw stored values, then reads it back through readParas.
TEST_F(HidParameterWrite, TenStepsInOrderStoreWhatIsReadBack) {
    const auto hid = plugAndIdentify();
    ASSERT_TRUE(hid);
    const auto memory = DeviceMemory::install(*device);
    const auto parameter = sampleParameter();

    EXPECT_EQ(failureOf(hid->writeParas(parameter)), std::nullopt);
    EXPECT_EQ(commands(), writeRequests);
    const auto stored = memory->parameters();
    EXPECT_EQ(stored.starts, 1);
    EXPECT_EQ(stored.ends, 1);
    // Stored as ss, ni, ti, M1, M2: tcrSs=15, tcrNi=13, tcrTi=14, M1=11, M2=12.
    EXPECT_EQ(stored.tcr, (std::array<std::uint16_t, 5>{15, 13, 14, 11, 12}));
    // Power goes out in tenths: powerSs 25 becomes 250, powerM1 21 becomes 210.
    EXPECT_EQ(stored.power, (std::array<std::uint16_t, 5>{250, 230, 240, 210, 220}));
    EXPECT_EQ(stored.voltageLine[0], 230);
    // 3.999 volts is kept as 399, so hundredths are rounded down, not to the nearest.
    EXPECT_EQ(stored.voltageLine[1], 399);
    EXPECT_EQ(stored.powerLine[9], 1000);
    EXPECT_EQ(stored.temperatureLines[1][0], 1);

    // Clears the write's requests so the count at the end covers only the read-back's eight.
    device->clearRequests();
    const auto back = hid->readParas().result();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tcrValue, parameter->tcrValue);
    EXPECT_EQ(back->powerValue, parameter->powerValue);
    EXPECT_EQ(back->lcdLigth, parameter->lcdLigth);
    EXPECT_EQ(back->powerLine, parameter->powerLine);
    EXPECT_EQ(back->temperatureLine, parameter->temperatureLine);
    EXPECT_EQ(back->temperatureLine2, parameter->temperatureLine2);
    EXPECT_EQ(back->temperatureLine3, parameter->temperatureLine3);
    for (std::size_t i = 0; i < 10; ++i) {
        // A tolerance is needed because 3.999 comes back as 3.99 after the rounding down.
        EXPECT_NEAR(back->voltageLine[i], parameter->voltageLine[i], 0.01);
    }
    EXPECT_EQ(commands().size(), 8u);
}

// A refusal (or a report that is no frame) is answered with the start again, up to 201 sends; a device that
// let three of the sends pass without any report, in a row or not, is not asked any more.
TEST_F(HidParameterWrite, TheStartIsRepeatedUntilTakenAndNothingElseGoesOutWithoutIt) {
    // One start-refusal scenario: the faults given to the device, how many starts it must see, and
    // whether the write then goes through.
    struct Case {
        const char* what;
        std::vector<FaultRule> faults; // the first that applies to a send decides it
        std::size_t starts;
        bool succeeds;
    };
    // A rule for the start request (0x11/0x01) from its at-th send for times sends. The cases use
    // times 0 where every send is hit.
    const auto start = [](Fault fault, int at = 1, int times = 1) {
        return rule(fault, 0x11, 0x01, at, times);
    };
    // Worked cases: 149 refusals then acceptance make 150 starts. Endless refusal or garbage stops
    // at 201. A not-supported reply counts as taken at once. Silence at sends 10, 50 and 120 among
    // refusals stops the write at send 120, the third silence, although the silences are not
    // consecutive.
    const std::vector<Case> cases = {
        {"taken at the 150th send", {start(Fault::negativeAck, 1, 149)}, 150, true},
        {"never acknowledged", {start(Fault::negativeAck, 1, 0)}, 201, false},
        {"garbage every time", {start(Fault::garbage, 1, 0)}, 201, false},
        {"not supported", {start(Fault::notSupported)}, 1, true},
        {"never answered", {start(Fault::noReply, 1, 0)}, 3, false},
        {"late every time", {start(Fault::lateReply, 1, 0)}, 3, false},
        {"silent twice, then taken", {start(Fault::noReply, 1, 2)}, 3, true},
        {"silent three times among refusals",
         {start(Fault::noReply, 10), start(Fault::lateReply, 50), start(Fault::noReply, 120),
          start(Fault::negativeAck, 1, 0)},
         120,
         false},
    };
    // Late replies each cost a read time-out.
    const auto lateReads = NvUsbKit::HidDataBaseUtils::settings().overrideWith({2ms, 64});
    for (const auto& c : cases) {
        const auto hid = plugAndIdentify();
        ASSERT_TRUE(hid);
        const auto memory = DeviceMemory::install(*device);
        for (const auto& fault : c.faults) {
            device->addFault(fault);
        }
        const auto error = failureOf(hid->writeParas(sampleParameter()));
        const auto sent = commands();
        EXPECT_EQ(countOf(sent, HidCommand::writeParameterStart), c.starts) << c.what;
        if (c.succeeds) {
            EXPECT_EQ(error, std::nullopt) << c.what;
            // On success, the nine requests after the start follow the accepted start once each:
            // for example 150 + 9 = 159.
            EXPECT_EQ(sent.size(), c.starts + 9) << c.what;
        } else {
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(*error, StHidParameterHandleError::writeParameterStartFailed) << c.what;
            EXPECT_EQ(sent.size(), c.starts) << c.what << ": nothing but the start was sent";
            // A failed start leaves the stored TCR at its default: nothing was written.
            EXPECT_EQ(memory->parameters().tcr, StoredParameters{}.tcr) << c.what;
        }
        bus.unplug(device);
    }
}

TEST_F(HidParameterWrite, AFailingStepStopsTheWriteBeforeTheParameterEnd) {
    // Indexed by step - 1 because step 0, the start, is covered above. A failing voltage curve
    // (step 2) reports writePowerLineFailed, as the power curve (step 1) does.
    const StHidParameterHandleError errors[] = {
        StHidParameterHandleError::writePowerLineFailed,
        StHidParameterHandleError::writePowerLineFailed,
        StHidParameterHandleError::writeTemperatureLineFailed,
        StHidParameterHandleError::writeTemperatureLineFailed,
        StHidParameterHandleError::writeTemperatureLineFailed,
        StHidParameterHandleError::writeTcrFailed,
        StHidParameterHandleError::writePowerFailed,
        StHidParameterHandleError::writeLcdLightFailed,
        StHidParameterHandleError::writeParameterEndFailed,
    };
    // Each step after the start, with each of a refusal and silence on its first send.
    for (std::size_t step = 1; step < writeRequests.size(); ++step) {
        for (const Fault fault : {Fault::negativeAck, Fault::noReply}) {
            const auto hid = plugAndIdentify();
            ASSERT_TRUE(hid);
            const HidCommand command = writeRequests[step];
            device->addFault(rule(fault, command.mainCmd, command.subCmd));
            const auto error = failureOf(hid->writeParas(sampleParameter()));
            ASSERT_TRUE(error) << step;
            EXPECT_EQ(*error, errors[step - 1]) << step;
            // Stops right after the failing step; the parameter end is never sent for it.
            EXPECT_EQ(commands(),
                      std::vector<HidCommand>(writeRequests.begin(), writeRequests.begin() + step + 1))
                << step;
            bus.unplug(device);
        }
    }
}

TEST_F(HidParameterWrite, AValueTheDeviceCannotHoldFailsItsStepWithoutSendingIt) {
    const auto hid = plugAndIdentify();
    ASSERT_TRUE(hid);
    auto parameter = sampleParameter();
    // 700 volts would be 70000 hundredths, past a 16-bit value. The voltage step fails before
    // sending, so only the start and the power curve went out, yet the error reported is
    // writePowerLineFailed.
    parameter->voltageLine[4] = 700.0;
    auto error = failureOf(hid->writeParas(parameter));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, StHidParameterHandleError::writePowerLineFailed);
    EXPECT_EQ(commands(), std::vector<HidCommand>(writeRequests.begin(), writeRequests.begin() + 2));

    device->clearRequests();
    parameter = sampleParameter();
    // 7000 becomes 70000 tenths, too large. The power step fails unsent, leaving writeTcr as the
    // last request.
    parameter->powerValue.ti = 7000;
    error = failureOf(hid->writeParas(parameter));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, StHidParameterHandleError::writePowerFailed);
    EXPECT_EQ(commands().back(), HidCommand::writeTcr);

    // A null record fails as a failed start.
    error = failureOf(hid->writeParas(nullptr));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, StHidParameterHandleError::writeParameterStartFailed);
}

} // namespace
} // namespace NvKit::Testing
