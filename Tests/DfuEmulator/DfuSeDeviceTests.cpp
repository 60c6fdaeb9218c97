// The emulated DfuSe device on its own: the flash rules and the state machine that the real dfu-util
// relies on, and its faults.
#include "DfuEmulator/DfuSeDevice.h"

#include <gtest/gtest.h>

using namespace DfuEmulator;

namespace {

// Start of alt 0's flash in twoAlts(), so every test address below is an offset into that alt's
// pages.
constexpr std::uint32_t base = 0x0800'0000;

// Plays the host on endpoint 0. Request type 0x21 is a class OUT request to the interface and 0xA1
// a class IN one; the request numbers are the DFU ones: 1 DNLOAD, 2 UPLOAD, 3 GETSTATUS, 4
// CLRSTATUS, 6 ABORT.
class Host {
public:
    explicit Host(DfuSeDevice& device)
        : device(device) {}

    // Gives only the outcome and reads no status, so a test can see a transfer come back gone
    // without a GETSTATUS after it.
    ControlReply::Outcome dnload(std::uint16_t block, const Bytes& data) {
        return device.control({0x21, 1, block, 0, std::uint16_t(data.size())}, data).outcome;
    }
    // A DfuSe command or data block, then the two status reads that carry it out; the final status.
    DfuStatus send(std::uint16_t block, const Bytes& data) {
        // A DNLOAD that stalls or is gone is reported as errStalledPkt, because no status read
        // follows it.
        if (dnload(block, data) != ControlReply::Outcome::done) {
            return DfuStatus::errStalledPkt;
        }
        // The first GETSTATUS does the work and answers dfuDNBUSY, so its reply is dropped; byte 0
        // of the second reply is bStatus.
        status();
        return DfuStatus(status().data[0]);
    }
    ControlReply status() { return device.control({0xA1, 3, 0, 0, 6}, {}); }
    // A reply shorter than `length` is a short block, which ends the upload in dfuIDLE.
    ControlReply upload(std::uint16_t block, std::uint16_t length) {
        return device.control({0xA1, 2, block, 0, length}, {});
    }
    void abort() { device.control({0x21, 6, 0, 0, 0}, {}); }
    void clear() { device.control({0x21, 4, 0, 0, 0}, {}); }
    DfuStatus setAddress(std::uint32_t address) { return send(0, command(0x21, address)); }
    DfuStatus erase(std::uint32_t address) { return send(0, command(0x41, address)); }

    // The command byte followed by the address as Plinthkit::append adds it, so command(0x41,
    // base) is the erase of base's page.
    static Bytes command(std::uint8_t code, std::uint32_t address) {
        Bytes out{code};
        Plinthkit::append(out, address);
        return out;
    }

private:
    DfuSeDevice& device;
};

// Alt 0 is two 16 KiB pages and then one 64 KiB page from base. Alt 1 is one 16-byte page with
// access 'e': readable and writable but not erasable.
DeviceSetup twoAlts() {
    DeviceSetup setup;
    setup.alts = {
        FlashLayout("Internal Flash  ",
                    {FlashSegment{base, {PageGroup{2, 16 * 1024, 'g'}, PageGroup{1, 64 * 1024, 'g'}}}}),
        FlashLayout::uniform("Option Bytes  ", 0x1FFF'C000, 1, 16, 'e')};
    return setup;
}

// The 16-byte option page is not a multiple of 1024, so its unit is ' '. In the parsed layout
// 0x08010000 lies 4 * 16 KiB past base, which is the 64 KiB page. 0x08061234 falls in the 128 KiB
// pages that start at 0x08020000: index (0x41234 / 0x20000) = 2 gives start 0x08060000. 0x08100000
// is 1 MiB past base, just past the last page.
TEST(FlashLayoutNames, StateTheLayoutAndReadBack) {
    const FlashLayout layout = twoAlts().alts[0];
    EXPECT_EQ(layout.interfaceName(), "@Internal Flash  /0x08000000/02*016Kg,01*064Kg");
    EXPECT_EQ(twoAlts().alts[1].interfaceName(), "@Option Bytes  /0x1FFFC000/01*016 e");
    const auto back = FlashLayout::parse("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name(), "Internal Flash  ");
    EXPECT_EQ(back->pageAt(0x0801'0000)->size, 64u * 1024);
    EXPECT_EQ(back->pageAt(0x0806'1234)->start, 0x0806'0000u);
    EXPECT_FALSE(back->pageAt(0x0810'0000).has_value());
    for (const char* bad :
         {"Internal Flash", "@Flash/0x08000000/04*016K", "@Flash/0x08000000/04*016Xg", "UNKNOWN"})
        EXPECT_FALSE(FlashLayout::parse(bad).has_value()) << bad;
}

TEST(DfuSeFlash, ErasesWholePagesAndProgramsOnlyErasedBytes) {
    DfuSeDevice device(twoAlts());
    // Fills both 16 KiB pages with 0x11, so nothing there is erased yet.
    device.preload(base, Bytes(32 * 1024, 0x11));
    Host host(device);

    // Erasing the page of one byte clears all 16 KiB of it and nothing of the next page.
    ASSERT_EQ(host.erase(base + 100), DfuStatus::ok);
    EXPECT_EQ(device.memory(base, 16 * 1024), Bytes(16 * 1024, 0xFF));
    EXPECT_EQ(device.memory(base + 16 * 1024, 4), Bytes(4, 0x11));

    ASSERT_EQ(host.setAddress(base), DfuStatus::ok);
    EXPECT_EQ(host.send(2, Bytes(2048, 0x22)), DfuStatus::ok);
    // A block reaching into the unerased second page fails whole.
    ASSERT_EQ(host.setAddress(base + 16 * 1024 - 1024), DfuStatus::ok);
    // This block starts 1 KiB before the second page and reaches 1 KiB into it, where the bytes
    // are still 0x11.
    EXPECT_EQ(host.send(2, Bytes(2048, 0x33)), DfuStatus::errProg);
    EXPECT_EQ(device.state(), DfuState::dfuError);
    EXPECT_EQ(device.memory(base, 2048), Bytes(2048, 0x22));
    EXPECT_EQ(device.memory(base + 16 * 1024 - 1024, 1024), Bytes(1024, 0xFF))
        << "a failed block writes nothing";

    // The option bytes' alt reaches only its own memory.
    host.clear();
    // A CLRSTATUS comes first so that the commands after it start from dfuIDLE and not from
    // dfuERROR.
    ASSERT_TRUE(device.selectAlt(0, 1));
    EXPECT_EQ(host.setAddress(base), DfuStatus::errTarget);
    EXPECT_FALSE(device.selectAlt(0, 2));
}

TEST(DfuSeStates, StallsLeaveAnErrorThatClearStatusEnds) {
    DfuSeDevice device(twoAlts());
    Host host(device);
    device.preload(base, Bytes{1, 2, 3, 4});
    // After this the device is in dfuDNLOAD-IDLE.
    ASSERT_EQ(host.setAddress(base), DfuStatus::ok);
    // Reading is refused until the download state is left.
    EXPECT_EQ(host.upload(2, 4).outcome, ControlReply::Outcome::stall);
    EXPECT_EQ(device.state(), DfuState::dfuError);
    host.abort(); // not allowed in dfuERROR
    EXPECT_EQ(device.state(), DfuState::dfuError);
    host.clear();
    EXPECT_EQ(device.state(), DfuState::dfuIdle);
    // The address pointer is still base after CLRSTATUS. Four bytes is less than the 2048-byte
    // transfer size, so this block is short.
    EXPECT_EQ(host.upload(2, 4).data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(device.state(), DfuState::dfuIdle) << "a short block ends the upload";
}

TEST(DfuSeFaults, StrikeTheBlockThatHoldsTheirAddressOnce) {
    DfuSeDevice device(twoAlts());
    Host host(device);
    // Block n covers base + (n - 2) * 2048, so base + 2048 + 7 lies in block 3.
    device.inject({Fault::Kind::stallRead, base + 2048 + 7});
    device.inject({Fault::Kind::programError, base + 4096});
    ASSERT_EQ(host.setAddress(base), DfuStatus::ok);
    // ABORT takes dfuDNLOAD-IDLE back to dfuIDLE, which UPLOAD needs.
    host.abort();
    EXPECT_EQ(host.upload(2, 2048).outcome, ControlReply::Outcome::done);
    EXPECT_EQ(host.upload(3, 2048).outcome, ControlReply::Outcome::stall);
    host.clear();
    EXPECT_EQ(host.upload(3, 2048).outcome, ControlReply::Outcome::done) << "the stall strikes once";

    // After the full block 3 the device is in dfuUPLOAD-IDLE, where an erase is not allowed, so
    // ABORT comes first.
    host.abort();
    // Erases the whole first 16 KiB page, which holds base + 4096, so the fault below is the only
    // reason that block fails.
    ASSERT_EQ(host.erase(base), DfuStatus::ok);
    ASSERT_EQ(host.setAddress(base + 4096), DfuStatus::ok);
    EXPECT_EQ(host.send(2, Bytes(2048, 0)), DfuStatus::errProg);
    host.clear();
    ASSERT_EQ(host.setAddress(base + 4096), DfuStatus::ok);
    EXPECT_EQ(host.send(2, Bytes(2048, 0)), DfuStatus::ok);

    device.inject({Fault::Kind::unplug, base + 8192});
    ASSERT_EQ(host.setAddress(base + 8192), DfuStatus::ok);
    EXPECT_EQ(host.dnload(2, Bytes(16, 0)), ControlReply::Outcome::gone);
    EXPECT_TRUE(device.vanished());
    EXPECT_EQ(host.status().outcome, ControlReply::Outcome::gone);
    device.powerUp();
    // Byte 4 of the GETSTATUS reply is bState.
    EXPECT_EQ(host.status().data[4], std::uint8_t(DfuState::dfuIdle));
}

} // namespace
