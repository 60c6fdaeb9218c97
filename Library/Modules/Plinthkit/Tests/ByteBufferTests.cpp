/*
 * Checks the byte helpers against hand-worked buffers: reading and writing numbers at offsets, bit
 * mirroring, cutting into fixed-size chunks, prefix tests and inclusive sub-ranges.
 */
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <gtest/gtest.h>

using namespace Plinthkit;

// By default the byte at the offset is the lowest, so 34 12 reads as 0x1234, or as 0x3412 with
// false; FE FF read as int16 gives -2.
TEST(ByteBuffer, GetNumCombinesLittleEndianByDefaultAndBigEndianWhenFlagIsFalse) {
    const Bytes bytes{0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(getNum<std::uint16_t>(bytes, 0), 0x1234);
    EXPECT_EQ(getNum<std::uint16_t>(bytes, 0, false), 0x3412);
    EXPECT_EQ(getNum<std::uint16_t>(bytes, 2), 0x5678);
    EXPECT_EQ(getNum<std::uint32_t>(bytes, 0), 0x56781234u);
    EXPECT_EQ(getNum<std::uint32_t>(bytes, 0, false), 0x34127856u);
    EXPECT_EQ(getNum<std::uint8_t>(bytes, 3), 0x56);
    EXPECT_EQ(getNum<std::int16_t>(Bytes{0xFE, 0xFF}, 0), -2);
}

// The view starts at frame byte 4, so its offset 0 reads 80 00 = 128 and its offset 2 reads 20 00
// = 32.
TEST(ByteBuffer, OffsetsCountFromTheViewsOwnStart) {
    const Bytes frame{0x7E, 0x04, 0x01, 0x03, 0x80, 0x00, 0x20, 0x00};
    const ByteView payload = ByteView(frame).subspan(4);
    EXPECT_EQ(getNum<std::uint16_t>(payload, 0), 128);
    EXPECT_EQ(getNum<std::uint16_t>(payload, 2), 32);
}

// A read that runs past the end yields no value. So does one at an offset of the largest size_t,
// where offset plus width wraps round, and one on an empty view. getNum throws instead.
TEST(ByteBuffer, ReadsOutsideTheBufferAreRefused) {
    const Bytes bytes{1, 2, 3};
    EXPECT_FALSE(readNum<std::uint16_t>(bytes, 2).has_value());
    EXPECT_FALSE(readNum<std::uint32_t>(bytes, 0).has_value());
    EXPECT_FALSE(readNum<std::uint8_t>(bytes, 3).has_value());
    EXPECT_FALSE(readNum<std::uint16_t>(bytes, static_cast<std::size_t>(-1)).has_value());
    EXPECT_FALSE(readNum<std::uint8_t>(ByteView{}, 0).has_value());
    EXPECT_THROW(getNum<std::uint16_t>(bytes, 2), std::out_of_range);
}

// 0x1234 at offset 2 lands as 34 then 12. Offsets 3 and 4 leave no room for two bytes, so they
// throw and never grow the buffer.
TEST(ByteBuffer, SetNumWritesLowThenHighByteInPlace) {
    Bytes bytes(4, 0);
    setNum(bytes, 0x1234, 2);
    EXPECT_EQ(bytes, (Bytes{0x00, 0x00, 0x34, 0x12}));
    EXPECT_THROW(setNum(bytes, 1, 3), std::out_of_range);
    EXPECT_THROW(setNum(bytes, 1, 4), std::out_of_range);
    EXPECT_EQ(bytes.size(), 4u);
}

// The number of bytes follows the argument's type, so the explicit integer types here fix 4, 1 and
// 2 bytes.
TEST(ByteBuffer, AppendWritesAsManyBytesAsTheTypeIsWideLeastSignificantFirst) {
    Bytes bytes;
    append(bytes, std::uint32_t{0x01020304});
    append(bytes, std::uint8_t{0xAA});
    append(bytes, std::uint16_t{0xBEEF});
    EXPECT_EQ(bytes, (Bytes{0x04, 0x03, 0x02, 0x01, 0xAA, 0xEF, 0xBE}));
}

// Each pair is checked both ways because mirroring undoes itself; 0x12 is 00010010, which mirrored
// is 01001000 = 0x48.
TEST(ByteBuffer, RevertBitMirrorsTheBitOrder) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x01, 0x80}, {0xA0, 0x05}, {0xFF, 0xFF},
                                                           {0x00, 0x00}, {0x0F, 0xF0}, {0x12, 0x48}};
    for (auto [in, out] : cases) {
        EXPECT_EQ(revertBit(in), out) << int(in);
        EXPECT_EQ(revertBit(out), in) << int(out);
    }
    EXPECT_EQ(revertDataByte(Bytes{0x01, 0xA0, 0x00}), (Bytes{0x80, 0x05, 0x00}));
    EXPECT_TRUE(revertDataByte(Bytes{}).empty());
}

// With pieces of 56, 130 bytes split as 56+56+18, and exact multiples get no empty tail. The
// pointers prove each piece views the source buffer.
TEST(ByteBuffer, ChunksCutIntoPiecesWithTheRemainderLast) {
    const struct {
        std::size_t length;
        std::vector<std::size_t> pieces;
    } cases[] = {{130, {56, 56, 18}}, {112, {56, 56}}, {0, {}}, {1, {1}}, {56, {56}}};
    for (const auto& c : cases) {
        Bytes bytes(c.length);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(i);
        }
        const auto pieces = chunks(bytes, 56);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.length;
        std::size_t start = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].size(), c.pieces[i]);
            EXPECT_EQ(pieces[i].data(), bytes.data() + start);
            start += pieces[i].size();
        }
    }
    EXPECT_THROW(chunks(Bytes{1, 2}, 0), std::invalid_argument);
}

// True only when the first buffer is a non-empty prefix of the second; an empty receiver or a
// nullopt second side gives false.
TEST(ByteBuffer, LessThenEquaTellsWhetherTheReceiverIsAPrefix) {
    const Bytes abc{1, 2, 3};
    const Bytes ab{1, 2};
    const Bytes abd{1, 2, 4};
    const Bytes empty;
    EXPECT_FALSE(lessThenEqua(empty, ByteView(empty)));
    EXPECT_FALSE(lessThenEqua(ab, std::nullopt));
    EXPECT_TRUE(lessThenEqua(abc, ByteView(abc)));
    EXPECT_FALSE(lessThenEqua(abc, ByteView(ab)));
    EXPECT_TRUE(lessThenEqua(ab, ByteView(abc)));
    EXPECT_FALSE(lessThenEqua(abd, ByteView(abc)));
    // Both sides count from their own first byte.
    const Bytes longer{9, 1, 2, 3};
    EXPECT_TRUE(lessThenEqua(ab, ByteView(longer).subspan(1)));
}

// Both ends are inclusive: 1..3 gives three bytes and 4..4 gives one. An end past the last byte,
// or one before the start, throws.
TEST(ByteBuffer, SubdataIncludesBothEnds) {
    const Bytes bytes{0, 1, 2, 3, 4};
    const auto piece = subdata(bytes, 1, 3);
    EXPECT_EQ(Bytes(piece.begin(), piece.end()), (Bytes{1, 2, 3}));
    EXPECT_EQ(subdata(bytes, 4, 4).size(), 1u);
    EXPECT_THROW(subdata(bytes, 2, 5), std::out_of_range);
    EXPECT_THROW(subdata(bytes, 3, 2), std::out_of_range);
}
