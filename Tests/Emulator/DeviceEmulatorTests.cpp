/*
 * Tests DeviceEmulator by writing frames built from HidPack straight into handleRequest and
 * parsing each report back. Tests EmulatorTransport by plugging emulators onto a bus, enumerating
 * them by vendor and product id and driving them through opened handles. The exchange helper
 * checks that every reply is a full report, and only also demands exactly one parseable reply.
 */
#include "Emulator/DeviceEmulator.h"
#include "Emulator/DeviceMemory.h"
#include "Emulator/EmulatorTransport.h"

#include <gtest/gtest.h>

namespace Emulator {
namespace {

// The unpadded frame a program would write for the pack.
Bytes frameOf(const HidPack& pack) {
    const auto frame = *pack.transData();
    return Bytes(frame.begin(), frame.end());
}

// Sends one request and parses every report that comes back.
std::vector<std::optional<HidPack>> exchange(DeviceEmulator& device, const HidPack& request) {
    std::vector<std::optional<HidPack>> replies;
    // A damaged report parses to an empty optional and is kept, so callers can count the reports
    // as well as check them.
    for (const auto& report : device.handleRequest(frameOf(request)).reports) {
        EXPECT_EQ(report.size(), HidPack::reportSize);
        replies.push_back(HidPack::fromRawData(report));
    }
    return replies;
}

HidPack only(DeviceEmulator& device, const HidPack& request) {
    auto replies = exchange(device, request);
    EXPECT_EQ(replies.size(), 1u);
    // On failure it returns a pack with command EE/EE, so the test keeps running and its later
    // comparisons fail rather than reading an empty optional.
    if (replies.size() != 1 || !replies[0]) {
        ADD_FAILURE() << "no valid single reply";
        return HidPack(HidCommand{0xEE, 0xEE});
    }
    return *replies[0];
}

Bytes payloadOf(const HidPack& pack) {
    return Bytes(pack.data().begin(), pack.data().end());
}

TEST(DeviceEmulator, AnswersTheIdentityQueries) {
    DeviceState state;
    // Brace order follows the member order of Identity: company id, model id, mode, model name,
    // mcu text, width, height, product name. Reordering those members breaks this line.
    state.identity = {0x12345678, 0x0A0B, Mode::bootloader, "Model X", "HT32F52352", 160, 80, "Product Y"};
    state.supportFunctionReply = {1, 0, 1, 1, 0, 0, 0, 2};
    state.limitsReply = Bytes(36, 0x07);
    DeviceEmulator device(state);

    struct Case {
        const HidPack& request;
        Bytes payload;
    };
    // Numbers come back little-endian: model id 0x0A0B is {0x0B, 0x0A} and company id 0x12345678
    // is {0x78, 0x56, 0x34, 0x12}.
    const std::vector<Case> cases = {
        {HidPack::readDeviceMode(), {0x00}},
        {HidPack::readMcuTypes(), {'H', 'T', '3', '2', 'F', '5', '2', '3', '5', '2'}},
        {HidPack::readDeviceLcdSize(), {160, 0, 80, 0}},
        {HidPack::readDeviceModelId(), {0x0B, 0x0A}},
        {HidPack::readDeviceProductName(), {'P', 'r', 'o', 'd', 'u', 'c', 't', ' ', 'Y'}},
        {HidPack::readDeviceModelName(), {'M', 'o', 'd', 'e', 'l', ' ', 'X'}},
        {HidPack::readCompanyId(), {0x78, 0x56, 0x34, 0x12}},
        {HidPack::readDeviceSupportFunction(), {1, 0, 1, 1, 0, 0, 0, 2}},
        {HidPack::readDeviceParameterMaxMin(), Bytes(36, 0x07)},
    };
    for (const auto& c : cases) {
        const auto reply = only(device, c.request);
        EXPECT_EQ(reply.command(), c.request.command());
        EXPECT_EQ(payloadOf(reply), c.payload) << int(c.request.command().subCmd);
    }
    EXPECT_EQ(device.requests().size(), cases.size());
    EXPECT_EQ(device.requestCommands().front(), HidCommand::readDeviceMode);
}

TEST(DeviceEmulator, DefaultsDescribeAWorkingApplicationDevice) {
    DeviceEmulator device;
    // A default state is in application mode, so the mode byte is 0x01, and the limits are 18 u16
    // values, 36 bytes. Write requests get an ack, and readPower, not among the built-in answers,
    // gets the not-supported reply.
    EXPECT_EQ(payloadOf(only(device, HidPack::readDeviceMode())), Bytes{0x01});
    EXPECT_EQ(only(device, HidPack::readDeviceParameterMaxMin()).data().size(), 36u);
    EXPECT_EQ(only(device, HidPack::readDeviceSupportFunction()).data().size(), 8u);
    EXPECT_TRUE(only(device, HidPack::writePowerLine({1, 2, 3})).isAck());
    EXPECT_TRUE(only(device, HidPack::eraseFlash(0, 0x100)).isAck());
    EXPECT_TRUE(only(device, HidPack::readPower()).isUnsuport());
}

TEST(DeviceEmulator, IgnoresMalformedRequests) {
    DeviceEmulator device;
    Bytes badCrc = frameOf(HidPack::readDeviceMode());
    // One flipped bit makes the CRC check fail, and LEN 9 claims more bytes than the unpadded
    // frame holds. The empty write and the three-byte one fail the size or start-byte check. All
    // four are counted and none is recorded.
    badCrc[4] ^= 0x01;
    Bytes badLength = frameOf(HidPack::readDeviceMode());
    badLength[1] = 9;
    for (const Bytes& written : {badCrc, badLength, Bytes{}, Bytes{0x00, 0x7E, 0x00}}) {
        EXPECT_TRUE(device.handleRequest(written).reports.empty());
    }
    EXPECT_EQ(device.malformedRequests(), 4u);
    EXPECT_TRUE(device.requests().empty());
    // Padding after a good frame is not part of it.
    Bytes padded = frameOf(HidPack::readDeviceMode());
    padded.resize(64, 0);
    EXPECT_EQ(device.handleRequest(padded).reports.size(), 1u);
}

TEST(DeviceEmulator, PictureNamesAndStream) {
    DeviceState state;
    // The second name carries two NUL bytes, built with an explicit length, and comes back with
    // them.
    state.pictureNames = {"boot", std::string("logo\0\0", 6)};
    state.pictureStream = Bytes(120);
    for (std::size_t i = 0; i < state.pictureStream.size(); ++i) {
        state.pictureStream[i] = static_cast<std::uint8_t>(i);
    }
    DeviceEmulator device(state);

    EXPECT_EQ(payloadOf(only(device, HidPack::readPictureName(1))), (Bytes{'b', 'o', 'o', 't'}));
    EXPECT_EQ(payloadOf(only(device, HidPack::readPictureName(2))), (Bytes{'l', 'o', 'g', 'o', 0, 0}));
    // Index 3 is past the two names, so the reply keeps command 12/03 with an empty payload.
    const auto past = only(device, HidPack::readPictureName(3));
    EXPECT_EQ(past.command(), (HidCommand{0x12, 0x03}));
    EXPECT_TRUE(past.data().empty());

    Bytes collected;
    auto reply = only(device, *HidPack::readPictureStart(0));
    std::uint8_t block = 0;
    // Blocks come under 08/00 because the start request has index 0. The loop ends on the 08/FF
    // end reply, and each payload's first byte is the block number.
    while (reply.command() == HidCommand{0x08, 0x00}) {
        ASSERT_GE(reply.data().size(), 1u);
        EXPECT_EQ(reply.data()[0], block++);
        collected.insert(collected.end(), reply.data().begin() + 1, reply.data().end());
        reply = only(device, HidPack::readPictureAck());
    }
    EXPECT_EQ(reply.command(), HidCommand::readPictureAck);
    EXPECT_EQ(collected, state.pictureStream);
    EXPECT_EQ(block, 3); // 56 + 56 + 8
}

// Sections numbered on past 255 continue one picture; a first section after a write that stopped part-way
// starts a new one; any other number out of turn is refused.
TEST(DeviceEmulator, PictureSectionsMakeTheStreamThatIsReadBack) {
    DeviceEmulator device;
    const auto memory = DeviceMemory::install(device);
    const auto section = [&device](int number, std::uint8_t fill) {
        return only(device, *HidPack::writePicture(0, number, Bytes(2, fill))).isAck();
    };
    // Three hundred two-byte sections, numbered past 255, make one 600-byte stream whose byte 598
    // is 299 cut to one byte.
    for (int number = 0; number < 300; ++number) {
        ASSERT_TRUE(section(number, static_cast<std::uint8_t>(number))) << number;
    }
    ASSERT_TRUE(only(device, HidPack::writePictureFinal()).isAck());
    EXPECT_EQ(memory->sectionsWritten(), 300);
    EXPECT_EQ(device.snapshot().pictureStream.size(), 600u);
    EXPECT_EQ(device.snapshot().pictureStream[2 * 299], static_cast<std::uint8_t>(299));

    ASSERT_TRUE(section(0, 0xA0));
    ASSERT_TRUE(section(1, 0xA1));
    EXPECT_FALSE(section(3, 0xA3)); // out of turn: refused, the write is given up
    ASSERT_TRUE(section(0, 0xB0));  // the next write starts afresh
    ASSERT_TRUE(section(1, 0xB1));
    ASSERT_TRUE(only(device, HidPack::writePictureFinal()).isAck());
    // Only the second write's two sections count and form the stream; nothing of the refused write
    // remains.
    EXPECT_EQ(memory->sectionsWritten(), 2);
    EXPECT_EQ(device.snapshot().pictureStream, (Bytes{0xB0, 0xB0, 0xB1, 0xB1}));
}

TEST(DeviceEmulator, ResetChangesModeAndLeaves) {
    DeviceEmulator device;
    // The default reset behaviour comes back as a new node, so the response leaves and returns
    // with no reports.
    auto response = device.handleRequest(frameOf(HidPack::resetDeviceToBootloader()));
    EXPECT_TRUE(response.reports.empty());
    EXPECT_TRUE(response.leaves);
    EXPECT_TRUE(response.returns);
    EXPECT_EQ(device.snapshot().identity.mode, Mode::bootloader);

    device.update([](DeviceState& s) {
        s.reset.wrongMode = true;
        s.reset.comesBack = ResetBehaviour::Return::never;
    });
    // Asking for the application with wrongMode set gives toApp != wrongMode, true != true, which
    // is false, so the mode is bootloader. With Return::never the device does not return.
    response = device.handleRequest(frameOf(HidPack::resetDeviceToApp()));
    EXPECT_TRUE(response.leaves);
    EXPECT_FALSE(response.returns);
    EXPECT_EQ(device.snapshot().identity.mode, Mode::bootloader);
}

TEST(DeviceEmulator, FaultsDamageTheChosenReplies) {
    struct Case {
        Fault fault;
        std::size_t reports;
        bool parses;
    };
    const std::vector<Case> cases = {
        {Fault::noReply, 0, false},     {Fault::badCrc, 1, false},  {Fault::shortReport, 1, false},
        {Fault::wrongLength, 1, false}, {Fault::garbage, 1, false}, {Fault::lateReply, 1, true},
    };
    for (const auto& c : cases) {
        DeviceEmulator device;
        // A rule on 01/03 with the defaults at = 1 and times = 1 hits only the first LCD size
        // request. Damaging faults leave one report that does not parse, noReply leaves none, and
        // lateReply leaves a good one marked late.
        device.addFault({c.fault, 0x01, 0x03});
        const auto response = device.handleRequest(frameOf(HidPack::readDeviceLcdSize()));
        ASSERT_EQ(response.reports.size(), c.reports) << int(c.fault);
        if (c.reports == 1) {
            EXPECT_EQ(HidPack::fromRawData(response.reports[0]).has_value(), c.parses) << int(c.fault);
        }
        EXPECT_EQ(response.late, c.fault == Fault::lateReply);
        // Other requests and the next matching one are answered normally.
        EXPECT_EQ(only(device, HidPack::readDeviceModelId()).command(), HidCommand::readDeviceModelId);
        // This is the second match, and 2 >= at + times ends the rule, so the reply has its normal
        // four bytes.
        EXPECT_EQ(only(device, HidPack::readDeviceLcdSize()).data().size(), 4u) << int(c.fault);
    }
}

TEST(DeviceEmulator, NegativeAckAtRecordKAndNotSupported) {
    DeviceEmulator device;
    // Faults only the third matching 03/00 request: writes 1, 2 and 4 are acked and write 3 gets
    // the negative ack.
    device.addFault({Fault::negativeAck, 0x03, 0x00, 3});
    // With no sub command and times 0, every 0x09 request is refused for ever; the test expects
    // this of both the power and voltage line writes.
    device.addFault({Fault::notSupported, 0x09, std::nullopt, 1, 0});
    const Bytes record(16, 0x11);
    std::vector<bool> acks;
    for (int k = 1; k <= 4; ++k) {
        acks.push_back(only(device, HidPack::writeFlash(0x1000u * static_cast<unsigned>(k), record)).isAck());
    }
    EXPECT_EQ(acks, (std::vector<bool>{true, true, false, true}));
    EXPECT_TRUE(only(device, HidPack::writePowerLine({1})).isUnsuport());
    EXPECT_TRUE(only(device, HidPack::writeVoltageLine({1})).isUnsuport());
}

TEST(DeviceEmulator, EndlessPictureStreamNeverEnds) {
    DeviceState state;
    state.pictureStream = Bytes(10, 0x42);
    DeviceEmulator device(state);
    // The rule matches only 08/FF, so the start request gets a normal block that uses up the
    // 10-byte stream. From then on each ack gets a zero-filled block instead of the end, even
    // after the block number wraps.
    device.addFault({Fault::endlessPictureStream, 0x08, 0xFF, 1, 0});
    EXPECT_EQ(only(device, *HidPack::readPictureStart()).command(), (HidCommand{0x08, 0x00}));
    for (int step = 0; step < 300; ++step) {
        ASSERT_EQ(only(device, HidPack::readPictureAck()).command(), (HidCommand{0x08, 0x00})) << step;
    }
}

TEST(DeviceEmulator, HandlersAndQueryRepliesExtendIt) {
    DeviceEmulator device;
    device.state().queryReplies[DeviceState::key(HidCommand::readLcdLight)] = {0x64, 0x00};
    // The handler runs under the emulator's lock and stores the written value as the read reply.
    // The next read returns it: 0x0132 comes back as {0x32, 0x01}.
    device.setHandler(HidCommand::writeLcdLight, [](const HidPack& request, DeviceState& state) {
        state.queryReplies[DeviceState::key(HidCommand::readLcdLight)] =
            Bytes(request.data().begin(), request.data().end());
        return std::vector<HidPack>{HidPack(request.command(), Bytes{HidPack::ackByte})};
    });
    EXPECT_EQ(payloadOf(only(device, HidPack::readLcdLight())), (Bytes{0x64, 0x00}));
    EXPECT_TRUE(only(device, HidPack::writeLcdLight(0x0132)).isAck());
    EXPECT_EQ(payloadOf(only(device, HidPack::readLcdLight())), (Bytes{0x32, 0x01}));
}

TEST(EmulatorTransport, EnumeratesOpensAndUnplugs) {
    EmulatorTransport bus;
    auto first = std::make_shared<DeviceEmulator>();
    DeviceState dfu;
    dfu.usb.pid = 0xDF11;
    auto other = std::make_shared<DeviceEmulator>(dfu);
    const std::string path = bus.plug(first);
    bus.plug(other, "/dev/custom");

    // Only the first emulator matches, since the other has product id 0xDF11; the serial is the
    // UsbFacts default.
    const auto listed = bus.enumerate(0x0483, 0x5750);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, path);
    EXPECT_EQ(listed[0].serialNumber, "EMU0001");
    // The bus is the transport in use while it lives; a second one takes its place and gives it back.
    EXPECT_EQ(NvUsbKit::HidTransport::current()->enumerate(0x0483, 0x5750).size(), 1u);
    {
        EmulatorTransport inner;
        EXPECT_TRUE(NvUsbKit::HidTransport::current()->enumerate(0x0483, 0x5750).empty());
    }
    EXPECT_NE(NvUsbKit::HidTransport::current()->open(path), nullptr);

    auto handle = bus.open(path);
    ASSERT_TRUE(handle);
    EXPECT_EQ(bus.openHandles(first), 1);
    EXPECT_FALSE(bus.open("/dev/nothing"));

    // Unplugging makes the open handle's write and read fail and drops the device from
    // enumeration; replug brings it back under its old path.
    bus.unplug(first);
    EXPECT_FALSE(handle->write(frameOf(HidPack::readDeviceMode())));
    EXPECT_FALSE(handle->read(100, 1000));
    EXPECT_TRUE(bus.enumerate(0x0483, 0x5750).empty());
    EXPECT_EQ(bus.replug(first), path);
    EXPECT_EQ(bus.enumerate(0x0483, 0x5750).size(), 1u);
    handle.reset();
    EXPECT_EQ(bus.openHandles(first), 0);
}

TEST(EmulatorTransport, ResetLeavesAndComesBackAsConfigured) {
    struct Case {
        ResetBehaviour::Return comesBack;
        int absent;
        bool samePath;
        bool back;
    };
    // Each case gives how many enumerations must miss the device after the reset before it is
    // listed, and whether it comes back under the path it had.
    const std::vector<Case> cases = {
        {ResetBehaviour::Return::newNode, 2, false, true},
        {ResetBehaviour::Return::sameNode, 1, true, true},
        {ResetBehaviour::Return::sameNode, 0, true, true},
        {ResetBehaviour::Return::never, 1, false, false},
    };
    for (const auto& c : cases) {
        EmulatorTransport bus;
        DeviceState state;
        state.reset.comesBack = c.comesBack;
        state.reset.absentForEnumerations = c.absent;
        auto device = std::make_shared<DeviceEmulator>(state);
        const std::string before = bus.plug(device);
        auto handle = bus.open(before);
        ASSERT_TRUE(handle->write(frameOf(HidPack::resetDeviceToBootloader())));
        EXPECT_FALSE(handle->read(100, 0)) << "the old node is gone";
        for (int i = 0; i < c.absent; ++i) {
            EXPECT_TRUE(bus.enumerate(0x0483, 0x5750).empty());
        }
        const auto after = bus.enumerate(0x0483, 0x5750);
        ASSERT_EQ(after.size(), c.back ? 1u : 0u);
        if (c.back) {
            EXPECT_EQ(after[0].path == before, c.samePath);
            auto again = bus.open(after[0].path);
            ASSERT_TRUE(again);
            ASSERT_TRUE(again->write(frameOf(HidPack::readDeviceMode())));
            const auto report = again->read(100, 1000);
            ASSERT_TRUE(report);
            // After a reset to the bootloader the returned device reports mode 0x00.
            EXPECT_EQ(payloadOf(*HidPack::fromRawData(*report)), Bytes{0x00});
        }
    }
}

} // namespace
} // namespace Emulator
