/*
 * Checks the frame layer of the HID protocol: the CRC-16/KERMIT helper, command comparison, the
 * encoding of every request builder into a frame, and the parsing of received reports back into
 * packs. A frame is 0x7E, a length byte, the main and sub command, the payload, the CRC low byte
 * then high byte, and 0x7F, so it is seven bytes longer than its payload. The helpers build
 * reports by hand, so parsing is checked apart from HidPack's own encoder. Table-driven cases list
 * each builder's command and payload, and each report that must be accepted or refused.
 */
#include "NvUsbKit/Source/Hid/Model/HidPack.h"
#include "NvUsbKit/Source/Hid/Utils/EncryptUtils.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace NvUsbKit {
namespace {

using Plinthkit::Bytes;
using Plinthkit::ByteView;

// An empty optional, as transData gives for a frame that cannot be sent, becomes an empty vector,
// so a comparison with an expected frame fails instead of dereferencing nothing.
Bytes bytesOf(std::optional<ByteView> view) {
    return view ? Bytes(view->begin(), view->end()) : Bytes{};
}
Bytes bytesOf(ByteView view) {
    return Bytes(view.begin(), view.end());
}

// A received report: the frame followed by zero padding up to `size` bytes.
Bytes report(const Bytes& frame, std::size_t size = HidPack::reportSize) {
    Bytes raw = frame;
    // resize pads with zeros when the frame is shorter and cuts it when longer: in the LEN 58 case
    // the 65-byte frame is cut to 64, losing its end byte.
    raw.resize(size, 0x00);
    return raw;
}

// A frame built by hand (not through HidPack), with a correct CRC.
Bytes handFrame(std::uint8_t len, std::uint8_t mainCmd, std::uint8_t subCmd, const Bytes& payload) {
    // The length byte is taken as given rather than from the payload size, so a caller can declare
    // a length that disagrees with the bytes that follow.
    Bytes frame{0x7E, len, mainCmd, subCmd};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The CRC covers the start byte, length, both command bytes and the payload but not the end
    // byte, which is why a changed end byte still parses.
    const std::uint16_t crc = EncryptUtils::calUsbCrc(frame);
    // Low byte first: in ackFrame the CRC 0x5BA2 is stored as A2 then 5B.
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(0x7F);
    return frame;
}

// Bit-at-a-time CRC-16/KERMIT, independent of the lookup table.
std::uint16_t bitwiseKermit(ByteView data) {
    // Initial value 0, the reflected polynomial 0x8408 applied one bit at a time, no final XOR;
    // the table-driven calUsbCrc must agree with this for every length.
    std::uint16_t crc = 0;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) {
            // Shifting right, with the low bit deciding the XOR, takes each byte least significant
            // bit first.
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

TEST(EncryptUtils, KermitCheckValuesAndTable) {
    // Only check.size() bytes are passed, so the string's terminating NUL is not part of the
    // checked input.
    const std::string check = "123456789";
    EXPECT_EQ(
        EncryptUtils::calUsbCrc(ByteView(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
        0x2189);
    // An empty input leaves the initial value 0 untouched.
    EXPECT_EQ(EncryptUtils::calUsbCrc({}), 0x0000);
    EXPECT_EQ(EncryptUtils::crc16CcittTable[0], 0x0000);
    EXPECT_EQ(EncryptUtils::crc16CcittTable[1], 0x1189);
    // Entry 128 worked through: 0x80 shifts right seven times with a zero low bit down to 0x01,
    // then the eighth step shifts to 0 and XORs in 0x8408.
    EXPECT_EQ(EncryptUtils::crc16CcittTable[128], 0x8408);

    Bytes all(1000);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Since 37 is odd, i*37 mod 256 runs through all 256 values in any 256 consecutive i, so
        // the 1000 bytes hold every byte value.
        all[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    // Lengths 1 and 2 are the shortest inputs, 63 is just under one report and 1000 is a long run
    // through the table.
    for (std::size_t length : {1u, 2u, 63u, 1000u}) {
        const ByteView part = ByteView(all).first(length);
        EXPECT_EQ(EncryptUtils::calUsbCrc(part), bitwiseKermit(part)) << length;
    }
}

TEST(HidCommand, ComparesBothBytesAndMatchesOnTheSubCommand) {
    // Equality compares both mainCmd and subCmd, so changing either byte makes two commands
    // differ.
    EXPECT_EQ(HidCommand::readPictureAck, (HidCommand{0x08, 0xFF}));
    EXPECT_NE(HidCommand::readPictureAck, (HidCommand{0x07, 0xFF}));
    EXPECT_NE(HidCommand::readPictureAck, (HidCommand{0x08, 0x00}));
    // match looks only at the sub-command: a 0x07 command matches 0x01 although readExFlash's main
    // command is 0x0F.
    EXPECT_TRUE((HidCommand{0x07, 0x01}).match(0x01));
    EXPECT_TRUE(HidCommand::readExFlash.match(0x01));
    EXPECT_FALSE(HidCommand::readExFlash.match(0x0F));
}

TEST(HidPack, EncodesTheKnownFrames) {
    // readDeviceMode has an empty payload, so its length byte is 0 and the whole frame is seven
    // bytes.
    EXPECT_EQ(bytesOf(HidPack::readDeviceMode().transData()),
              (Bytes{0x7E, 0x00, 0x00, 0x10, 0x86, 0xE4, 0x7F}));
    EXPECT_EQ(bytesOf(HidPack::resetDeviceToApp().transData()),
              (Bytes{0x7E, 0x01, 0x05, 0x00, 0x01, 0xC4, 0x40, 0x7F}));
    EXPECT_EQ(bytesOf(HidPack::readPictureAck().transData()),
              (Bytes{0x7E, 0x01, 0x08, 0xFF, 0xAA, 0xA2, 0x5B, 0x7F}));
}

// One row per builder: the pack it returns, the command it must carry and its exact payload before
// framing.
struct CatalogueCase {
    const char* name;
    HidPack pack;
    HidCommand command;
    Bytes payload;
};

std::vector<CatalogueCase> catalogue() {
    // A shared three-byte block, so the flash and picture writes show where the address or index
    // bytes end and the data begins.
    const Bytes d{0xD1, 0xD2, 0xD3};
    // Multi-byte fields are little-endian: eraseFlash(0x4000, 0x100) gives 00 40 00 00 then 00 01
    // 00 00. writePicture(0, 300, d) keeps only 300 & 0xFF = 0x2C before the data,
    // writeProgramFinal appends 0x00 to its seven characters, and writeTcr and writePower put
    // their third argument first. Builders that return an optional are dereferenced because these
    // inputs are valid.
    return {
        {"readDeviceMode", HidPack::readDeviceMode(), {0x00, 0x10}, {}},
        {"readMcuTypes", HidPack::readMcuTypes(), {0x01, 0x00}, {}},
        {"readDeviceLcdSize", HidPack::readDeviceLcdSize(), {0x01, 0x03}, {}},
        {"readDeviceModelId", HidPack::readDeviceModelId(), {0x01, 0x05}, {}},
        {"readDeviceProductName", HidPack::readDeviceProductName(), {0x01, 0x06}, {}},
        {"readDeviceModelName", HidPack::readDeviceModelName(), {0x01, 0x07}, {}},
        {"readCompanyId", HidPack::readCompanyId(), {0x01, 0x08}, {}},
        {"readDeviceSupportFunction", HidPack::readDeviceSupportFunction(), {0x10, 0x00}, {}},
        {"readDeviceParameterMaxMin", HidPack::readDeviceParameterMaxMin(), {0x0A, 0x01}, {}},
        {"resetDeviceToApp", HidPack::resetDeviceToApp(), {0x05, 0x00}, {0x01}},
        {"resetDeviceToBootloader", HidPack::resetDeviceToBootloader(), {0x05, 0x00}, {0x00}},
        {"eraseFlash",
         HidPack::eraseFlash(0x4000, 0x100),
         {0x02, 0x00},
         {0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {"eraseExFlash",
         HidPack::eraseExFlash(0x01020304, 0xA0B0C0D0),
         {0x02, 0x01},
         {0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0}},
        {"writeFlash",
         HidPack::writeFlash(0x08004000, d),
         {0x03, 0x00},
         {0x00, 0x40, 0x00, 0x08, 0xD1, 0xD2, 0xD3}},
        {"writeExFlash",
         HidPack::writeExFlash(0x10, d),
         {0x03, 0x01},
         {0x10, 0x00, 0x00, 0x00, 0xD1, 0xD2, 0xD3}},
        {"writeExFlashFinal", HidPack::writeExFlashFinal(), {0x03, 0x02}, {}},
        {"writeProgramFinal",
         *HidPack::writeProgramFinal("TAG-0x7"),
         {0x06, 0x00},
         {'T', 'A', 'G', '-', '0', 'x', '7', 0x00}},
        {"readExFlash", HidPack::readExFlash(0, 50), {0x0F, 0x01}, {0, 0, 0, 0, 50, 0, 0, 0}},
        {"readPictureStart", *HidPack::readPictureStart(), {0x08, 0x00}, {}},
        {"readPictureStart 7", *HidPack::readPictureStart(7), {0x08, 0x07}, {}},
        {"readPictureAck", HidPack::readPictureAck(), {0x08, 0xFF}, {0xAA}},
        {"writePicture section 300",
         *HidPack::writePicture(0, 300, d),
         {0x07, 0x00},
         {0x2C, 0xD1, 0xD2, 0xD3}},
        {"writePicture index 255", *HidPack::writePicture(255, 1, {}), {0x07, 0xFF}, {0x01}},
        {"writePictureFinal", HidPack::writePictureFinal(), {0x07, 0xFF}, {}},
        {"readPictureName 250", HidPack::readPictureName(250), {0x12, 0xFA}, {}},
        {"writeParameterStart", HidPack::writeParameterStart(), {0x11, 0x01}, {}},
        {"writeParameterEnd", HidPack::writeParameterEnd(), {0x11, 0x00}, {}},
        {"readPowerLine", HidPack::readPowerLine(), {0x0A, 0x00}, {}},
        {"readTemperatureLine", HidPack::readTemperatureLine(), {0x0A, 0x02}, {}},
        {"readTemperatureLine2", HidPack::readTemperatureLine2(), {0x0A, 0x03}, {}},
        {"readTemperatureLine3", HidPack::readTemperatureLine3(), {0x0A, 0x04}, {}},
        {"readVoltageLine", HidPack::readVoltageLine(), {0x0A, 0x05}, {}},
        {"readTcr", HidPack::readTcr(), {0x0C, 0x00}, {}},
        {"readPower", HidPack::readPower(), {0x0C, 0x01}, {}},
        {"readLcdLight", HidPack::readLcdLight(), {0x0E, 0x10}, {}},
        {"writePowerLine",
         HidPack::writePowerLine({1, 0x1234, 0xFFFF}),
         {0x09, 0x00},
         {0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF}},
        {"writePowerLine empty", HidPack::writePowerLine({}), {0x09, 0x00}, {}},
        {"writeTemperatureLine",
         HidPack::writeTemperatureLine({1, 2}),
         {0x09, 0x02},
         {0x01, 0x00, 0x02, 0x00}},
        {"writeTemperatureLine2", HidPack::writeTemperatureLine2({0x0100}), {0x09, 0x03}, {0x00, 0x01}},
        {"writeTemperatureLine3", HidPack::writeTemperatureLine3({3}), {0x09, 0x04}, {0x03, 0x00}},
        {"writeVoltageLine", HidPack::writeVoltageLine({370, 420}), {0x09, 0x05}, {0x72, 0x01, 0xA4, 0x01}},
        {"writeTcr",
         HidPack::writeTcr(1, 2, 3, 4, 5),
         {0x0B, 0x00},
         {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x05, 0x00}},
        {"writePower",
         HidPack::writePower(1, 2, 3, 4, 0x0605),
         {0x0B, 0x01},
         {0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x05, 0x06}},
        {"writeLcdLight", HidPack::writeLcdLight(0x0164), {0x0E, 0x00}, {0x64, 0x01}},
    };
}

// Every request has its command and payload, and its frame is the one a device would accept: parsing it
// back (padded to a report) gives the same command and payload.
TEST(HidPack, CatalogueCommandsPayloadsAndFrames) {
    // Each row is checked three ways: the builder's fields, the frame's shape, and a round trip
    // through fromRawData.
    for (const auto& c : catalogue()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pack.command(), c.command);
        EXPECT_EQ(bytesOf(c.pack.data()), c.payload);
        const auto frame = c.pack.transData();
        ASSERT_TRUE(frame);
        // Seven bytes of framing: start, length, two command bytes, two CRC bytes and end.
        ASSERT_EQ(frame->size(), c.payload.size() + 7);
        EXPECT_EQ((*frame)[0], 0x7E);
        EXPECT_EQ((*frame)[1], c.payload.size());
        EXPECT_EQ(frame->back(), 0x7F);
        // The frame is padded to a full report because fromRawData refuses anything shorter than
        // one report.
        const auto parsed = HidPack::fromRawData(report(bytesOf(frame)));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->command(), c.command);
        EXPECT_EQ(bytesOf(parsed->data()), c.payload);
        // Encoding the parsed pack again must give the exact same bytes, CRC included.
        EXPECT_EQ(bytesOf(parsed->transData()), bytesOf(frame));
    }
}

TEST(HidPack, SharedPacksAreBuiltOnce) {
    // Equal addresses show that these builders return a reference to one stored pack rather than a
    // fresh value each call.
    EXPECT_EQ(&HidPack::readDeviceMode(), &HidPack::readDeviceMode());
    EXPECT_EQ(&HidPack::readPictureAck(), &HidPack::readPictureAck());
}

TEST(HidPack, SharedPacksAreSafeUnderConcurrentFirstUse) {
    // Eight threads call readLcdLight at once, so on first use they race to create the shared
    // pack; each thread writes only its own slot of frames, so the test needs no lock of its own.
    std::vector<std::thread> threads;
    std::vector<Bytes> frames(8);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        threads.emplace_back([&frames, i] { frames[i] = bytesOf(HidPack::readLcdLight().transData()); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& frame : frames) {
        EXPECT_EQ(frame, frames[0]);
        // Seven bytes, because readLcdLight has an empty payload.
        EXPECT_EQ(frame.size(), 7u);
    }
}

TEST(HidPack, RefusesBuildsThatCannotBeSent) {
    // The picture index must fit one byte, 0 to 255; 256 and -1 give no pack.
    EXPECT_FALSE(HidPack::readPictureStart(256));
    EXPECT_FALSE(HidPack::readPictureStart(-1));
    EXPECT_FALSE(HidPack::writePicture(256, 0, {}));
    EXPECT_FALSE(HidPack::writePicture(-1, 0, {}));
    // writeProgramFinal needs exactly seven characters, so five and eight are refused. A
    // seven-byte string with an embedded NUL is refused too; it is built with an explicit length
    // so the NUL is kept.
    EXPECT_FALSE(HidPack::writeProgramFinal("SHORT"));
    EXPECT_FALSE(HidPack::writeProgramFinal("TOOLONG!"));
    EXPECT_FALSE(HidPack::writeProgramFinal(std::string("AB\0DEFG", 7)));
    // The literal is split so that \xA9 and the E after it are not read as one longer hex escape;
    // the string is seven bytes, two of them outside ASCII, and it is refused.
    EXPECT_FALSE(HidPack::writeProgramFinal("AB\xC3\xA9"
                                            "EFG"));
}

// A frame must fit one 64-byte report: 57 payload bytes are the most.
TEST(HidPack, PayloadsBeyondOneReportAreNeverFramed) {
    // 57 payload bytes plus seven of framing fill the 64-byte report exactly.
    const HidPack fits(HidCommand::writeFlash, Bytes(57, 0x11));
    ASSERT_TRUE(fits.transData());
    EXPECT_EQ(fits.transData()->size(), 64u);

    // 58 is one past the limit; 256 and 1000 no longer fit the length byte at all, and in every
    // case the payload itself is still kept whole.
    for (std::size_t size : {58u, 255u, 256u, 1000u}) {
        const HidPack tooLong(HidCommand::writeFlash, Bytes(size, 0x22));
        EXPECT_FALSE(tooLong.transData()) << size;
        EXPECT_EQ(tooLong.data().size(), size);
    }
    // writeFlash spends four payload bytes on the address, so its data limit is 57 - 4 = 53.
    EXPECT_TRUE(HidPack::writeFlash(0, Bytes(53, 0)).transData());
    EXPECT_FALSE(HidPack::writeFlash(0, Bytes(54, 0)).transData());
    // writePicture spends one byte on the section, leaving 56 for data.
    EXPECT_TRUE(HidPack::writePicture(0, 0, Bytes(56, 0))->transData());
    EXPECT_FALSE(HidPack::writePicture(0, 0, Bytes(57, 0))->transData());
}

TEST(HidPack, ListConstructorAppendsLeastSignificantByteFirst) {
    // Each 16-bit value becomes two bytes, low first: 0x1234 gives 34 12.
    const HidPack pack(HidCommand{0x09, 0x00}, std::vector<std::uint16_t>{0x1234, 0x0001});
    EXPECT_EQ(bytesOf(pack.data()), (Bytes{0x34, 0x12, 0x01, 0x00}));
    // A 32-bit element becomes four bytes, lowest first.
    const HidPack wide(HidCommand{0x09, 0x00}, std::vector<std::uint32_t>{0x01020304});
    EXPECT_EQ(bytesOf(wide.data()), (Bytes{0x04, 0x03, 0x02, 0x01}));
}

// readPictureAck's frame: start, LEN 1, command 08 FF, payload AA, CRC A2 5B, end; the cases below
// change one index at a time.
const Bytes ackFrame{0x7E, 0x01, 0x08, 0xFF, 0xAA, 0xA2, 0x5B, 0x7F};

Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    // at() throws for an index past the end, so a wrong index fails the test instead of writing
    // outside the vector.
    bytes.at(at) = value;
    return bytes;
}

TEST(HidPack, ParsesAReceivedReport) {
    auto pack = HidPack::fromRawData(report(ackFrame));
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->command(), HidCommand::readPictureAck);
    EXPECT_EQ(bytesOf(pack->data()), (Bytes{0xAA}));
    // Without an argument isAck looks only at the payload; with a command it also requires that
    // command, so 08 00 does not count.
    EXPECT_TRUE(pack->isAck());
    EXPECT_TRUE(pack->isAck(HidCommand::readPictureAck));
    EXPECT_FALSE(pack->isAck(HidCommand{0x08, 0x00}));
    EXPECT_FALSE(pack->isUnsuport());

    // A copy keeps its own bytes: the payload view stays valid when the original is gone.
    std::optional<HidPack> copy = *pack;
    // Once the original is destroyed, the copy's data() view must point into the copy's own
    // buffer.
    pack.reset();
    EXPECT_EQ(bytesOf(copy->data()), (Bytes{0xAA}));

    // Up to the 100 bytes a read can return, the frame may be longer than one report.
    const Bytes longFrame = handFrame(80, 0x0F, 0x01, Bytes(80, 0x5A));
    // A 100-byte read admits an 80-byte payload, more than one report can carry; the pack parses,
    // but transData will not frame it again because 80 is over 57.
    const auto longPack = HidPack::fromRawData(report(longFrame, 100));
    ASSERT_TRUE(longPack);
    EXPECT_EQ(bytesOf(longPack->data()), Bytes(80, 0x5A));
    EXPECT_FALSE(longPack->transData());
}

struct ReportCase {
    const char* name;
    Bytes raw;
    bool accepted;
};

TEST(HidPack, AcceptsOrRefusesReports) {
    // These cases show the parser checks the start byte, the CRC and that LEN plus seven fits the
    // bytes received. Reads under one report are refused, as are LEN 58 and up in 64 bytes and LEN
    // over 248 in any read. The end byte and anything after the frame are not checked.
    std::vector<ReportCase> cases = {
        {"ack", report(ackFrame), true},
        {"end byte changed", report(withByte(ackFrame, 7, 0x00)), true},
        {"trailing garbage after the frame",
         [] {
             Bytes raw = report(ackFrame);
             // Everything from index 8, just past the end byte, is overwritten, so the parser must
             // stop at the frame's own length.
             std::fill(raw.begin() + 8, raw.end(), 0xEE);
             return raw;
         }(),
         true},
        {"longer read", report(ackFrame, 100), true},
        {"largest payload in one report", report(handFrame(57, 0x01, 0x00, Bytes(57, 0x41))), true},
        {"largest frame", report(handFrame(248, 0x01, 0x00, Bytes(248, 0x41)), 300), true},
        {"crc low byte changed", report(withByte(ackFrame, 5, 0xA3)), false},
        {"crc high byte changed", report(withByte(ackFrame, 6, 0x5C)), false},
        {"payload changed", report(withByte(ackFrame, 4, 0xAB)), false},
        {"command changed", report(withByte(ackFrame, 3, 0xFE)), false},
        {"wrong start byte", report(withByte(ackFrame, 0, 0x7F)), false},
        {"report id zero first",
         [] {
             // A leading report number 0 moves the start byte to index 1, so the parser finds 0x00
             // where it needs 0x7E.
             Bytes raw{0x00};
             raw.insert(raw.end(), ackFrame.begin(), ackFrame.end());
             return report(raw);
         }(),
         false},
        {"63 bytes", report(ackFrame, 63), false},
        {"empty", {}, false},
        {"LEN 58 in 64 bytes", report(handFrame(58, 0x01, 0x00, Bytes(58, 0x41)), 64), false},
        {"LEN 60 in 64 bytes", report(withByte(ackFrame, 1, 60)), false},
        {"LEN 249", report(handFrame(249, 0x01, 0x00, Bytes(249, 0x41)), 300), false},
        {"LEN 255", report(withByte(ackFrame, 1, 0xFF), 300), false},
        {"all zero", Bytes(64, 0x00), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HidPack::fromRawData(c.raw).has_value(), c.accepted) << c.name;
    }
}

// Every length of a truncated read: only a full report can give a pack, and the parser must not read past
// the bytes it was given (the sanitizer build checks the latter).
TEST(HidPack, RefusesEveryShortRead) {
    // A 57-byte payload makes the frame fill all 64 bytes, so every shorter prefix cuts into the
    // frame itself.
    const Bytes full = report(handFrame(57, 0x01, 0x07, Bytes(57, 0x42)));
    for (std::size_t length = 0; length < full.size(); ++length) {
        // The cast turns the unsigned length into a signed offset for iterator arithmetic.
        EXPECT_FALSE(HidPack::fromRawData(Bytes(full.begin(), full.begin() + static_cast<long>(length))))
            << length;
    }
    EXPECT_TRUE(HidPack::fromRawData(full));
}

TEST(HidPack, RecognisesAcksAndNotSupportedReplies) {
    struct Case {
        HidCommand command;
        Bytes payload;
        bool ack;
        bool unsupported;
    };
    // In these cases isAck holds only for a payload of exactly one 0xAA byte. isUnsuport holds
    // only for command A1 00 with a one-byte payload, whatever its value, so A1 00 with AA is
    // both.
    const std::vector<Case> cases = {
        {{0x03, 0x00}, {0xAA}, true, false},        {{0x03, 0x00}, {0xAB}, false, false},
        {{0x03, 0x00}, {0xAA, 0xAA}, false, false}, {{0x03, 0x00}, {}, false, false},
        {{0xA1, 0x00}, {0x00}, false, true},        {{0xA1, 0x00}, {0x37}, false, true},
        {{0xA1, 0x00}, {0xAA}, true, true},         {{0xA1, 0x00}, {0x00, 0x00}, false, false},
        {{0xA1, 0x00}, {}, false, false},           {{0xA1, 0x01}, {0x00}, false, false},
    };
    for (const auto& c : cases) {
        // The length byte is set to the payload size, so every frame is well formed and only the
        // classification varies.
        const auto parsed = HidPack::fromRawData(report(handFrame(
            static_cast<std::uint8_t>(c.payload.size()), c.command.mainCmd, c.command.subCmd, c.payload)));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->isAck(), c.ack) << int(c.command.mainCmd) << " " << c.payload.size();
        EXPECT_EQ(parsed->isUnsuport(), c.unsupported) << int(c.command.mainCmd) << " " << c.payload.size();
    }
}

} // namespace
} // namespace NvUsbKit
