// HidUtils against the emulated device: which request each operation sends, and what a misbehaving
// device makes of it.
#include "EmulatedBus.h"

namespace NvKit::Testing {
namespace {

using HidUtilsExchange = EmulatedBus;

TEST_F(HidUtilsExchange, EachQuerySendsItsOneRequestAndParsesTheReply) {
    DeviceState state;
    // The checks below match these in order: company id, model id, mode, model name, MCU type,
    // 160x80 display, product name.
    state.identity = {0x12345678, 0x0A0B,     Emulator::Mode::bootloader, "Model X", "HT32F52352", 160,
                      80,         "Product Y"};
    // The first value is the unit, 1 for fahrenheit as checked below, followed by ten points.
    state.queryReplies[DeviceState::key(HidCommand::readTemperatureLine2)] =
        u16Bytes({1, 400, 410, 420, 430, 440, 450, 460, 470, 480, 490});
    // Hundredths of a volt: 370 reads as 3.7.
    state.queryReplies[DeviceState::key(HidCommand::readVoltageLine)] =
        u16Bytes({370, 371, 372, 373, 374, 375, 376, 377, 378, 379});
    const auto handle = plugAndOpen(state);

    EXPECT_EQ(HidUtils::getCompanyId(handle), 0x12345678u);
    EXPECT_EQ(HidUtils::getModelId(handle), 0x0A0B);
    EXPECT_EQ(HidUtils::getState(handle), NvDeviceState::bootloader);
    EXPECT_EQ(HidUtils::getMcuType(handle), QStringLiteral("HT32F52352"));
    EXPECT_EQ(HidUtils::getDeviceModelName(handle), QStringLiteral("Model X"));
    EXPECT_EQ(HidUtils::getDeviceProductName(handle), QStringLiteral("Product Y"));
    EXPECT_EQ(HidUtils::getDeviceLcdSize(handle), QSizeF(160, 80));
    const auto curve = HidUtils::getTempLine2(handle);
    ASSERT_TRUE(curve);
    EXPECT_EQ(curve->unit, TemperatureUnit::fahrenheit);
    EXPECT_EQ(curve->data.back(), 490);
    const auto volts = HidUtils::getVoltageLine(handle);
    ASSERT_TRUE(volts);
    EXPECT_DOUBLE_EQ(volts->front(), 3.7);
    // The emulator does not know the first curve: its not-supported reply is no curve.
    EXPECT_EQ(HidUtils::getTempLine(handle), std::nullopt);

    // Each getter sends one request, in the order called.
    const std::vector<HidCommand> expected = {
        HidCommand::readCompanyId,       HidCommand::readDeviceModelId,    HidCommand::readDeviceMode,
        HidCommand::readMcuType,         HidCommand::readDeviceModelName,  HidCommand::readDeviceProductName,
        HidCommand::readDeviceLcdSize,   HidCommand::readTemperatureLine2, HidCommand::readVoltageLine,
        HidCommand::readTemperatureLine,
    };
    EXPECT_EQ(commands(), expected);
}

// The fault hits 0x01/0x08 only. The following model-id query must still return its own 0x0101, so
// a late answer to the first request is not taken for the second.
TEST_F(HidUtilsExchange, ABadReplyIsNoValueAndALateOneIsNotTakenForTheNextAnswer) {
    const Fault faults[] = {Fault::noReply,     Fault::lateReply, Fault::badCrc,       Fault::shortReport,
                            Fault::wrongLength, Fault::garbage,   Fault::notSupported, Fault::vanish};
    for (const Fault fault : faults) {
        const auto handle = plugAndOpen();
        device->addFault(rule(fault, 0x01, 0x08));
        EXPECT_EQ(HidUtils::getCompanyId(handle), std::nullopt) << static_cast<int>(fault);
        // A vanished device answers nothing more, so no next query is made.
        if (fault != Fault::vanish) {
            EXPECT_EQ(HidUtils::getModelId(handle), 0x0101) << static_cast<int>(fault);
        }
        bus.unplug(device);
    }
    EXPECT_EQ(HidUtils::getState(nullptr), std::nullopt);
}

TEST_F(HidUtilsExchange, ExternalFlashIsReReadUntilTheReplyFitsThenGivesZeros) {
    const auto handle = plugAndOpen();
    device->state().externalFlash = Bytes(64, 0x5A);
    int replies = 0;
    int shortUntil = 0;
    // Takes the requested length from byte 4 of the request and answers with one byte less for the
    // first shortUntil replies.
    device->setHandler(HidCommand::readExFlash, [&](const HidPack& request, DeviceState&) {
        const auto len = Plinthkit::getNum<std::uint32_t>(request.data(), 4);
        ++replies;
        return std::vector<HidPack>{
            HidPack(HidCommand::readExFlash, Bytes(replies <= shortUntil ? len - 1 : len, 0x5A))};
    });

    // Right at once: one request.
    auto read = HidUtils::readExFlashResult(handle, 0, 50);
    EXPECT_EQ(read.outcome, HidExFlashRead::Outcome::data);
    EXPECT_EQ(read.bytes, Bytes(50, 0x5A));
    EXPECT_EQ(commands().size(), 1u);

    // Right at the third request.
    device->clearRequests();
    replies = 0;
    // Replies 1 and 2 are short and reply 3 fits: three requests.
    shortUntil = 2;
    EXPECT_EQ(HidUtils::readExFlash(handle, 0, 50), Bytes(50, 0x5A));
    EXPECT_EQ(commands().size(), 3u);

    // 49 of 50 bytes every time: eleven requests, then zeros.
    device->clearRequests();
    replies = 0;
    // Every reply is short: one request plus ten re-reads, then 50 zero bytes with gaveUp.
    shortUntil = 1000;
    read = HidUtils::readExFlashResult(handle, 0, 50);
    EXPECT_EQ(read.outcome, HidExFlashRead::Outcome::gaveUp);
    EXPECT_EQ(read.bytes, Bytes(50, 0));
    EXPECT_EQ(commands().size(), 11u);
    EXPECT_EQ(HidUtils::readExFlash(handle, 0, 50, 10), Bytes(50, 0)); // re-reads already used up

    // Not supported: one request, nothing. No reply on a re-read: nothing.
    device->clearRequests();
    device->addFault(rule(Fault::notSupported, 0x0F, 0x01));
    read = HidUtils::readExFlashResult(handle, 0, 50);
    EXPECT_EQ(read.outcome, HidExFlashRead::Outcome::unsupported);
    EXPECT_EQ(commands().size(), 1u);

    device->clearRequests();
    replies = 0;
    // Replies are still short, so re-reads happen; the third request gets no reply, which ends the
    // read with noReply.
    device->addFault(rule(Fault::noReply, 0x0F, 0x01, 3));
    read = HidUtils::readExFlashResult(handle, 0, 50);
    EXPECT_EQ(read.outcome, HidExFlashRead::Outcome::noReply);

    // A length no reply can carry is not asked for.
    device->clearRequests();
    // 50 bytes can be asked for, 58 is refused before any request goes out.
    EXPECT_EQ(HidUtils::readExFlash(handle, 0, 58), std::nullopt);
    EXPECT_TRUE(commands().empty());
}

TEST_F(HidUtilsExchange, PictureNamesAreWalkedFromOneUntilTheFirstUnusableReply) {
    struct Case {
        const char* what;
        std::function<void(DeviceEmulator&)> setUp;
        int names;
        std::size_t requests;
    };
    // Worked: a not-supported reply at index 5 keeps names 1-4 after 5 requests. Invalid text in
    // pictureNames[6] is name 7, so 6 names are kept. With 300 names on the device the walk stops
    // at index 250, with no terminating request.
    const std::vector<Case> cases = {
        {"twelve names, then an empty payload", [](DeviceEmulator&) {}, 12, 13},
        {"a not-supported reply at index 5",
         [](DeviceEmulator& d) { d.addFault(rule(Fault::notSupported, 0x12, 5)); }, 4, 5},
        {"no reply at index 3", [](DeviceEmulator& d) { d.addFault(rule(Fault::noReply, 0x12, 3)); }, 2, 3},
        {"invalid text at index 7",
         [](DeviceEmulator& d) { d.state().pictureNames[6] = std::string("\xFF\xFE", 2); }, 6, 7},
        {"a name for every index",
         [](DeviceEmulator& d) { d.state().pictureNames = std::vector<std::string>(300, "n"); }, 250, 250},
    };
    for (const auto& c : cases) {
        DeviceState state;
        for (int i = 1; i <= 12; ++i) {
            state.pictureNames.push_back("Picture " + std::to_string(i));
        }
        const auto handle = plugAndOpen(state);
        c.setUp(*device);
        const QStringList names = HidUtils::readImageName(handle);
        EXPECT_EQ(names.size(), c.names) << c.what;
        EXPECT_EQ(commands().size(), c.requests) << c.what;
        // Only cases that keep the base names and reach name 2 are checked for its text.
        if (c.names >= 2 && c.names <= 12) {
            EXPECT_EQ(names[1], QStringLiteral("Picture 2")) << c.what;
        }
        const auto sent = commands();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // Names are requested as 0x12 with the index as sub command, from 1 upward and without
            // gaps.
            ASSERT_EQ(sent[i], (HidCommand{0x12, static_cast<std::uint8_t>(i + 1)})) << c.what;
        }
        bus.unplug(device);
    }
}

TEST_F(HidUtilsExchange, PictureStreamStepsSendTheStartThenTheAcknowledgement) {
    DeviceState state;
    state.pictureStream = Bytes(60, 0x11);
    const auto handle = plugAndOpen(state);

    // true sends the start; false acknowledges the block before. 60 bytes come as 56, then 4, then
    // the end.
    const auto first = HidUtils::readImage(handle, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, Bytes(56, 0x11));
    const auto second = HidUtils::readImage(handle, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data, Bytes(4, 0x11));
    const auto end = HidUtils::readImage(handle, false);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->end);

    const auto requests = device->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].command(), (HidCommand{0x08, 0x00}));
    EXPECT_TRUE(requests[0].data().empty());
    EXPECT_EQ(requests[1].command(), HidCommand::readPictureAck);
    // The acknowledgement carries 0xAA as its payload.
    EXPECT_EQ(payloadOf(requests[1]), Bytes{0xAA});

    device->addFault(rule(Fault::noReply, 0x08));
    EXPECT_EQ(HidUtils::readImage(handle, true), std::nullopt);
    EXPECT_EQ(HidUtils::readImage(handle, true, 256), std::nullopt); // no such picture index
}

TEST_F(HidUtilsExchange, WritesSendTheirValuesScaledAndAcceptAckOrNotSupported) {
    const auto handle = plugAndOpen();
    const TemperatureLine fahrenheit(TemperatureUnit::fahrenheit,
                                     {400, 401, 402, 403, 404, 405, 406, 407, 408, 409});
    struct Case {
        const char* what;
        std::function<bool()> write;
        HidCommand command;
        Bytes payload;
    };
    // Worked scaling: power points are multiplied by ten, so 6553 becomes 65530. Volts are sent as
    // hundredths rounded down: 3.999 becomes 399 and 655.35 becomes 65535. A curve is sent as its
    // unit (1 fahrenheit, 0 celsius) followed by its points. TCR arguments (1, 2, 3, 4, 5) go out
    // as {3, 1, 2, 4, 5}, the third argument first; power goes out in the same order, times ten.
    const std::vector<Case> cases = {
        {"power curve in tenths",
         [&] {
             return HidUtils::writePowerLine({1, 2, 3, 4, 5, 6, 7, 8, 9, 6553}, handle);
         },
         HidCommand::writePowerLine, u16Bytes({10, 20, 30, 40, 50, 60, 70, 80, 90, 65530})},
        {"voltage curve in hundredths, rounded down",
         [&] {
             return HidUtils::writeVoltageLine({2.3, 3.999, 0, 4.2, 1, 1, 1, 1, 1, 655.35}, handle);
         },
         HidCommand::writeVoltageLine, u16Bytes({230, 399, 0, 420, 100, 100, 100, 100, 100, 65535})},
        {"first temperature curve", [&] { return HidUtils::writeTempLine(fahrenheit, handle); },
         HidCommand::writeTemperatureLine, u16Bytes({1, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409})},
        {"second temperature curve",
         [&] {
             return HidUtils::writeTempLine2(TemperatureLine(TemperatureUnit::degreesCelsius, {200, 210}),
                                             handle);
         },
         HidCommand::writeTemperatureLine2, u16Bytes({0, 200, 210})},
        {"third temperature curve", [&] { return HidUtils::writeTempLine3(fahrenheit, handle); },
         HidCommand::writeTemperatureLine3, u16Bytes({1, 400, 401, 402, 403, 404, 405, 406, 407, 408, 409})},
        {"TCR as ss, ni, ti, M1, M2", [&] { return HidUtils::writeTcr(1, 2, 3, 4, 5, handle); },
         HidCommand::writeTcr, u16Bytes({3, 1, 2, 4, 5})},
        {"power in tenths as ss, ni, ti, M1, M2", [&] { return HidUtils::writePower(1, 2, 3, 4, 5, handle); },
         HidCommand::writePower, u16Bytes({30, 10, 20, 40, 50})},
        {"brightness", [&] { return HidUtils::writeLcdLight(300, handle); }, HidCommand::writeLcdLight,
         u16Bytes({300})},
        {"parameter end",
         [&] { return HidUtils::writeParameterEnd(handle); },
         HidCommand::writeParameterEnd,
         {}},
    };
    for (const auto& c : cases) {
        device->clearRequests();
        device->clearFaults();
        EXPECT_TRUE(c.write()) << c.what;
        const auto requests = device->requests();
        ASSERT_EQ(requests.size(), 1u) << c.what;
        EXPECT_EQ(requests[0].command(), c.command) << c.what;
        EXPECT_EQ(payloadOf(requests[0]), c.payload) << c.what;

        // A rule without a command hits any request. Not supported is treated as success, while a
        // refusal, silence or a bad CRC each make the write return false.
        device->addFault(rule(Fault::notSupported));
        EXPECT_TRUE(c.write()) << c.what << ": not supported counts as done";
        device->clearFaults();
        const Fault failures[] = {Fault::negativeAck, Fault::noReply, Fault::badCrc};
        for (const Fault fault : failures) {
            device->addFault(rule(fault));
            EXPECT_FALSE(c.write()) << c.what << " fault " << static_cast<int>(fault);
            device->clearFaults();
        }
    }
    EXPECT_FALSE(HidUtils::writeParameterEnd(nullptr));
}

TEST_F(HidUtilsExchange, ValuesThatDoNotFitAreRefusedWithoutSendingAnything) {
    const auto handle = plugAndOpen();
    // 6554 tenths is 65540, past 16 bits.
    EXPECT_FALSE(HidUtils::writePowerLine({1, 6554}, handle));
    EXPECT_FALSE(HidUtils::writePower(1, 2, 6554, 4, 5, handle));
    // 655.36 volts would be 65536 hundredths. Negative values and NaN are refused too, and none of
    // these sends a request.
    EXPECT_FALSE(HidUtils::writeVoltageLine({1.0, 655.36}, handle));
    EXPECT_FALSE(HidUtils::writeVoltageLine({-0.01}, handle));
    EXPECT_FALSE(HidUtils::writeVoltageLine({std::nan("")}, handle));
    EXPECT_TRUE(commands().empty());
}

} // namespace
} // namespace NvKit::Testing
