/*
 * Drives the flash emulation through the device's own request path. Each test builds a device in
 * one mode, installs the flash and sends encoded requests. It then compares the single reply's
 * payload against the acknowledgement, the negative acknowledgement or the not-supported marker.
 * Afterwards the tests read flash bytes from a snapshot and counters from the flash, to check what
 * each request left behind.
 */
#include "Emulator/DeviceFlash.h"

#include <gtest/gtest.h>

namespace Emulator {
namespace {

constexpr std::uint32_t base = 0x0800'0000;

Bytes frameOf(const HidPack& pack) {
    const auto frame = *pack.transData();
    return Bytes(frame.begin(), frame.end());
}

// The one reply's payload, or {0xEE} when there is no single valid reply.
Bytes reply(DeviceEmulator& device, const HidPack& request) {
    const auto reports = device.handleRequest(frameOf(request)).reports;
    if (reports.size() != 1) {
        return {0xEE};
    }
    const auto pack = HidPack::fromRawData(reports[0]);
    if (!pack) {
        return {0xEE};
    }
    // A not-supported reply becomes the 0xA1 marker that `unsupported` below matches.
    if (pack->isUnsuport()) {
        return {0xA1};
    }
    return Bytes(pack->data().begin(), pack->data().end());
}

const Bytes ack{HidPack::ackByte};
const Bytes nack{DeviceEmulator::negativeAckByte};
const Bytes unsupported{0xA1};

HidPack finalWith(const std::string& tag) {
    Bytes payload(tag.begin(), tag.end());
    payload.push_back(0x00);
    return HidPack(HidCommand::writeProgramFinal, payload);
}

struct Fixture {
    // The mode is set before the flash installs its handlers and fills both memories.
    explicit Fixture(Mode mode, FlashSetup setup = {}) {
        DeviceState state;
        state.identity.mode = mode;
        device = std::make_shared<DeviceEmulator>(state);
        flash = DeviceFlash::install(*device, std::move(setup));
    }
    std::shared_ptr<DeviceEmulator> device;
    std::shared_ptr<DeviceFlash> flash;
};

TEST(DeviceFlash, InternalFlashIsErasedBeforeItIsWritten) {
    FlashSetup setup;
    setup.internalSize = 256;
    Fixture f(Mode::bootloader, setup);
    auto& device = *f.device;
    const Bytes data{1, 2, 3, 4};
    // Before any erase the bytes hold the old content 0x5A, so the write is refused.
    EXPECT_EQ(reply(device, HidPack::writeFlash(base, data)), nack) << "old firmware still there";
    EXPECT_EQ(reply(device, HidPack::eraseFlash(base, 128)), ack);
    EXPECT_EQ(reply(device, HidPack::writeFlash(base + 124, data)), ack);
    EXPECT_EQ(reply(device, HidPack::writeFlash(base + 124, data)), nack) << "written twice";
    // Bytes 126 and 127 were just written, and 128 and 129 were never erased.
    EXPECT_EQ(reply(device, HidPack::writeFlash(base + 126, data)), nack) << "runs into unerased bytes";
    // With 256 bytes, offset 128 leaves 128 bytes, one fewer than asked.
    EXPECT_EQ(reply(device, HidPack::eraseFlash(base + 128, 129)), nack) << "past the end";
    EXPECT_EQ(reply(device, HidPack::eraseFlash(base - 1, 2)), nack) << "before the start";
    // Offset 256 is the end, so even one byte no longer fits.
    EXPECT_EQ(reply(device, HidPack::writeFlash(base + 256, Bytes{1})), nack);

    const auto state = device.snapshot();
    // Bytes 122 and 123 were erased but not written, and 124 to 127 hold the data. 128 and 129 lay
    // outside the erase and keep the old content.
    EXPECT_EQ(DeviceFlash::internalBytes(state, f.flash->setup(), base + 122, 8),
              (Bytes{0xFF, 0xFF, 1, 2, 3, 4, 0x5A, 0x5A}));
    const auto counters = f.flash->counters();
    EXPECT_EQ(counters.internalErases, 1);
    EXPECT_EQ(counters.internalWrites, 1);
    // Six refusals: the four refused writes and the two refused erases.
    EXPECT_EQ(counters.refused, 6);
}

TEST(DeviceFlash, EachMemoryAnswersOnlyInItsMode) {
    Fixture app(Mode::app);
    EXPECT_EQ(reply(*app.device, HidPack::eraseFlash(base, 16)), unsupported);
    EXPECT_EQ(reply(*app.device, HidPack::writeFlash(base, Bytes{1})), unsupported);
    EXPECT_EQ(reply(*app.device, finalWith("EMUTAG1")), unsupported);
    // Acknowledged at once because the default setup has no busy erases.
    EXPECT_EQ(reply(*app.device, HidPack::eraseExFlash(0, 16)), ack);

    Fixture bootloader(Mode::bootloader);
    EXPECT_EQ(reply(*bootloader.device, HidPack::eraseExFlash(0, 16)), unsupported);
    EXPECT_EQ(reply(*bootloader.device, HidPack::writeExFlash(0, Bytes{1})), unsupported);
    EXPECT_EQ(reply(*bootloader.device, HidPack::writeExFlashFinal()), unsupported);
}

TEST(DeviceFlash, ProgramFinalChecksTheTagAndTheResetStartsWhatIsThere) {
    Identity fresh;
    fresh.modelName = "EMU-2";
    FlashSetup setup;
    setup.programFinalTag = "RIGHT01";
    setup.newFirmware = fresh;
    Fixture f(Mode::bootloader, setup);
    auto& device = *f.device;
    ASSERT_EQ(reply(device, HidPack::eraseFlash(base, 64)), ack);
    EXPECT_FALSE(f.flash->applicationValid());

    // An erased application cannot be started: the device comes back in its bootloader.
    EXPECT_TRUE(device.handleRequest(frameOf(HidPack::resetDeviceToApp())).leaves);
    EXPECT_EQ(device.snapshot().identity.mode, Mode::bootloader);
    EXPECT_EQ(f.flash->counters().bootsWithoutApplication, 1);

    EXPECT_EQ(reply(device, finalWith("WRONG01")), nack);
    // Seven bytes against the eight expected, so the length comparison refuses it.
    EXPECT_EQ(reply(device, HidPack(HidCommand::writeProgramFinal, Bytes{'R', 'I', 'G', 'H', 'T', '0', '1'})),
              nack)
        << "without the zero byte";
    EXPECT_FALSE(f.flash->applicationValid());
    EXPECT_EQ(reply(device, finalWith("RIGHT01")), ack);
    EXPECT_TRUE(f.flash->applicationValid());

    EXPECT_TRUE(device.handleRequest(frameOf(HidPack::resetDeviceToApp())).leaves);
    auto state = device.snapshot();
    EXPECT_EQ(state.identity.mode, Mode::app);
    // The fresh program makes this reset take newFirmware's identity while the mode is app.
    EXPECT_EQ(state.identity.modelName, "EMU-2");

    // The new firmware is started once; a later reboot runs it unchanged.
    device.update([](DeviceState& s) { s.identity.modelName = "EMU-2b"; });
    // A reset into the bootloader leaves the flash's flags alone; the reset into the app then
    // finds no fresh program.
    device.handleRequest(frameOf(HidPack::resetDeviceToBootloader()));
    device.handleRequest(frameOf(HidPack::resetDeviceToApp()));
    state = device.snapshot();
    EXPECT_EQ(state.identity.mode, Mode::app);
    EXPECT_EQ(state.identity.modelName, "EMU-2b");
}

TEST(DeviceFlash, ExternalFlashIsBusyThenErasesWritesAndReadsBack) {
    FlashSetup setup;
    setup.externalSize = 200;
    setup.busyErases = 2;
    Fixture f(Mode::app, setup);
    auto& device = *f.device;
    // The first two erases use up busyErases and count as busy replies, not refusals.
    EXPECT_EQ(reply(device, HidPack::eraseExFlash(0, 100)), nack);
    EXPECT_EQ(reply(device, HidPack::eraseExFlash(0, 100)), nack);
    EXPECT_EQ(reply(device, HidPack::writeExFlash(10, Bytes{7, 8})), nack) << "not erased yet";
    EXPECT_EQ(reply(device, HidPack::eraseExFlash(0, 100)), ack);
    EXPECT_EQ(reply(device, HidPack::writeExFlash(10, Bytes{7, 8})), ack);
    EXPECT_EQ(reply(device, HidPack::writeExFlash(99, Bytes{1, 2})), nack) << "runs into unerased bytes";
    // Offset 150 leaves 50 of the 200 bytes, one short of 51.
    EXPECT_EQ(reply(device, HidPack::eraseExFlash(150, 51)), nack) << "past the end";
    EXPECT_EQ(reply(device, HidPack::writeExFlashFinal()), ack);

    EXPECT_EQ(reply(device, HidPack::readExFlash(8, 6)), (Bytes{0xFF, 0xFF, 7, 8, 0xFF, 0xFF}));
    // Byte 99 was erased, while byte 100 lay outside the erase of 100 bytes from 0.
    EXPECT_EQ(DeviceFlash::externalBytes(device.snapshot(), 99, 2), (Bytes{0xFF, 0x5A}));
    const auto counters = f.flash->counters();
    EXPECT_EQ(counters.busyReplies, 2);
    EXPECT_EQ(counters.externalErases, 1);
    EXPECT_EQ(counters.externalWrites, 1);
    EXPECT_EQ(counters.externalFinals, 1);
    // Three refusals: the write before the erase, the write into byte 100 and the erase past the
    // end.
    EXPECT_EQ(counters.refused, 3);
}

TEST(DeviceFlash, EmulatorFaultsStillApply) {
    Fixture f(Mode::bootloader);
    f.device->addFault({Fault::negativeAck, 0x03, 0x00, 2});
    ASSERT_EQ(reply(*f.device, HidPack::eraseFlash(base, 64)), ack);
    EXPECT_EQ(reply(*f.device, HidPack::writeFlash(base, Bytes{1})), ack);
    // Offset 1 is erased and unwritten, so this negative acknowledgement comes from the emulator's
    // fault, not the flash's rules.
    EXPECT_EQ(reply(*f.device, HidPack::writeFlash(base + 1, Bytes{2})), nack);
    EXPECT_EQ(reply(*f.device, HidPack::writeFlash(base + 2, Bytes{3})), ack);
}

} // namespace
} // namespace Emulator
