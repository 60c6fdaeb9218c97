/*
 * Builds and parses the frames of the device protocol. Each outgoing pack encodes its whole frame
 * once in its constructor: header, payload, CRC-16 over the header and payload, and end byte.
 * transData then only returns a view of that frame. Received reports are checked for start byte,
 * length and CRC and kept as they are, with the payload viewed in place. Fixed requests are
 * function-local statics shared by all callers. Parameterised requests are built per call, and
 * some return no pack on input they reject.
 */
#include "NvUsbKit/Source/Hid/Model/HidPack.h"

#include "NvUsbKit/Source/Hid/Utils/EncryptUtils.h"

#include <algorithm>
#include <utility>

namespace NvUsbKit {

using Plinthkit::Bytes;
using Plinthkit::ByteView;

namespace {
// LEN is one byte and the frame format caps the whole frame at 255 bytes.
constexpr std::size_t maxFrameSize = 255;
} // namespace

// A payload of n bytes gives a frame of n + 7 bytes. For an 8-byte payload, bytes 0 to 3 are the
// header, 4 to 11 the payload, 12 to 13 the CRC and 14 the end byte, 15 bytes in all.
HidPack::HidPack(HidCommand command, Bytes data)
    : command_(command) {
    dataLength = data.size();
    // The limit is 57 bytes (64 - 7). A payload of 58 bytes is kept unframed, so transData gives
    // no value and data() shows it from offset 0.
    if (dataLength > maxPayloadSize) {
        // Kept so callers can see what they asked for, but it can never be framed or written.
        storage = std::move(data);
        return;
    }
    // A framed payload is at most 57 bytes, so the frame is at most 64 bytes and this reserve
    // covers it.
    storage.reserve(reportSize);
    storage.resize(dataLength + Frame::overhead);
    storage[Frame::start] = startByte;
    storage[Frame::length] = static_cast<std::uint8_t>(dataLength);
    storage[Frame::mainCmd] = command.mainCmd;
    storage[Frame::subCmd] = command.subCmd;
    std::copy(data.begin(), data.end(), storage.begin() + Frame::payload);
    // The CRC covers bytes 0 to 3 + n, from the start byte through the payload. It must be
    // computed after those bytes are in place and before the end byte is set.
    const ByteView covered = ByteView(storage).first(Frame::crc(dataLength));
    Plinthkit::setNum(storage, EncryptUtils::calUsbCrc(covered), Frame::crc(dataLength));
    storage[Frame::end(dataLength)] = endByte;
    dataBegin = Frame::payload;
    framed = true;
}

// The CRC has already been checked by fromRawData. A LEN above 57 still parses, but framed stays
// false, so such a reply cannot be sent back out.
HidPack::HidPack(Parsed, HidCommand command, Bytes raw, std::size_t length)
    : command_(command)
    , storage(std::move(raw))
    , dataBegin(Frame::payload)
    , dataLength(length)
    , framed(length <= maxPayloadSize) {
    // The received end byte is never checked; the kept bytes then hold exactly the frame that encoding
    // this command and payload gives (the CRC has been checked), so no second buffer is needed.
    storage[Frame::end(length)] = endByte;
}

// The report must be at least 64 bytes, and LEN must fit both the report and a 255-byte frame. For
// a 64-byte report LEN 57 passes (57 + 7 = 64) and LEN 58 fails. A 100-byte read allows LEN up to
// 93.
std::optional<HidPack> HidPack::fromRawData(Bytes raw) {
    if (raw.size() < reportSize || raw[Frame::start] != startByte) {
        return std::nullopt;
    }
    const std::size_t length = raw[Frame::length];
    if (length + Frame::overhead > maxFrameSize || length + Frame::overhead > raw.size()) {
        return std::nullopt;
    }
    const ByteView covered = ByteView(raw).first(Frame::crc(length));
    // The stored CRC sits right after the payload, at offset 4 + LEN, so a wrong LEN shifts both
    // the covered range and the stored value, and the check fails.
    if (EncryptUtils::calUsbCrc(covered) != Plinthkit::readNum<std::uint16_t>(raw, Frame::crc(length))) {
        return std::nullopt;
    }
    const HidCommand command{raw[Frame::mainCmd], raw[Frame::subCmd]};
    // raw is moved in rather than copied, so the pack's payload view points into the same buffer.
    return HidPack(Parsed{}, command, std::move(raw), length);
}

// A view of storage that is valid only while this pack lives. For shared packs that is the life of
// the process.
std::optional<ByteView> HidPack::transData() const noexcept {
    if (!framed) {
        return std::nullopt;
    }
    return ByteView(storage).first(dataLength + frameOverhead);
}

bool HidPack::isAck(std::optional<HidCommand> with) const noexcept {
    // Only a payload of exactly one byte equal to 0xAA counts. Longer payloads that start with
    // 0xAA do not.
    if (dataLength != 1 || storage[dataBegin] != ackByte) {
        return false;
    }
    // With no command given, any ack passes. Otherwise both bytes must match, because HidCommand's
    // equality is used and not match.
    return !with || *with == command_;
}

bool HidPack::isUnsuport() const noexcept {
    // The payload byte's value is not looked at here, only that there is exactly one.
    return command_ == HidCommand::unsurport && dataLength == 1;
}

// Shared requests. Function-local statics are initialised once even under concurrent first use, and a
// pack's frame is complete when its constructor returns.
#define NVUSBKIT_SHARED_PACK(name, command, ...)                                                             \
    const HidPack& HidPack::name() {                                                                         \
        static const HidPack pack(command, Bytes{__VA_ARGS__});                                              \
        return pack;                                                                                         \
    }

// Most shared requests carry no payload and so are 7-byte frames. resetDeviceToApp and
// resetDeviceToBootloader differ only in their one payload byte, 0x01 or 0x00. readPictureAck
// carries ackByte, so isAck is true for it.
NVUSBKIT_SHARED_PACK(readDeviceMode, HidCommand::readDeviceMode)
NVUSBKIT_SHARED_PACK(readMcuTypes, HidCommand::readMcuType)
NVUSBKIT_SHARED_PACK(readDeviceLcdSize, HidCommand::readDeviceLcdSize)
NVUSBKIT_SHARED_PACK(readDeviceModelId, HidCommand::readDeviceModelId)
NVUSBKIT_SHARED_PACK(readDeviceProductName, HidCommand::readDeviceProductName)
NVUSBKIT_SHARED_PACK(readDeviceModelName, HidCommand::readDeviceModelName)
NVUSBKIT_SHARED_PACK(readCompanyId, HidCommand::readCompanyId)
NVUSBKIT_SHARED_PACK(readDeviceSupportFunction, HidCommand::readDeviceSupportFunction)
NVUSBKIT_SHARED_PACK(readDeviceParameterMaxMin, HidCommand::readDeviceParameterMaxMin)
NVUSBKIT_SHARED_PACK(resetDeviceToApp, HidCommand::resetDevice, 0x01)
NVUSBKIT_SHARED_PACK(resetDeviceToBootloader, HidCommand::resetDevice, 0x00)
NVUSBKIT_SHARED_PACK(writeExFlashFinal, HidCommand::writeExFlashFinal)
NVUSBKIT_SHARED_PACK(readPictureAck, HidCommand::readPictureAck, ackByte)
NVUSBKIT_SHARED_PACK(writePictureFinal, HidCommand::writePictureFinal)
NVUSBKIT_SHARED_PACK(writeParameterStart, HidCommand::writeParameterStart)
NVUSBKIT_SHARED_PACK(writeParameterEnd, HidCommand::writeParameterEnd)
NVUSBKIT_SHARED_PACK(readPowerLine, HidCommand::readPowerLine)
NVUSBKIT_SHARED_PACK(readTemperatureLine, HidCommand::readTemperatureLine)
NVUSBKIT_SHARED_PACK(readTemperatureLine2, HidCommand::readTemperatureLine2)
NVUSBKIT_SHARED_PACK(readTemperatureLine3, HidCommand::readTemperatureLine3)
NVUSBKIT_SHARED_PACK(readVoltageLine, HidCommand::readVoltageLine)
NVUSBKIT_SHARED_PACK(readTcr, HidCommand::readTcr)
NVUSBKIT_SHARED_PACK(readPower, HidCommand::readPower)
NVUSBKIT_SHARED_PACK(readLcdLight, HidCommand::readLcdLight)

#undef NVUSBKIT_SHARED_PACK

namespace {

// 8 bytes, address then length. The frame is 15 bytes.
Bytes addressAndLength(std::uint32_t addr, std::uint32_t len) {
    Bytes payload;
    payload.reserve(8);
    Plinthkit::append(payload, addr);
    Plinthkit::append(payload, len);
    return payload;
}

// 4 address bytes plus the data. Data of up to 53 bytes keeps the payload within 57. With 54 bytes
// the pack is built but cannot be written.
Bytes addressAndData(std::uint32_t addr, ByteView data) {
    Bytes payload;
    payload.reserve(4 + data.size());
    Plinthkit::append(payload, addr);
    Plinthkit::append(payload, data);
    return payload;
}

// Checked before the narrowing cast, so an index such as 256 gives no pack instead of wrapping to
// 0.
bool validPictureIndex(int index) {
    return index >= 0 && index <= 0xFF;
}

} // namespace

HidPack HidPack::eraseFlash(std::uint32_t addr, std::uint32_t len) {
    return HidPack(HidCommand::eraseFlash, addressAndLength(addr, len));
}

HidPack HidPack::eraseExFlash(std::uint32_t addr, std::uint32_t len) {
    return HidPack(HidCommand::eraseExFlash, addressAndLength(addr, len));
}

HidPack HidPack::writeFlash(std::uint32_t addr, ByteView data) {
    return HidPack(HidCommand::writeFlash, addressAndData(addr, data));
}

HidPack HidPack::writeExFlash(std::uint32_t addr, ByteView data) {
    return HidPack(HidCommand::writeExFlash, addressAndData(addr, data));
}

HidPack HidPack::readExFlash(std::uint32_t addr, std::uint32_t len) {
    return HidPack(HidCommand::readExFlash, addressAndLength(addr, len));
}

// Seven characters plus a zero byte give an 8-byte payload. Any character outside 0x20 to 0x7E,
// including a negative char, rejects the whole tag.
std::optional<HidPack> HidPack::writeProgramFinal(std::string_view tag) {
    constexpr std::size_t tagLength = 7;
    if (tag.size() != tagLength) {
        return std::nullopt;
    }
    Bytes payload;
    payload.reserve(tagLength + 1);
    for (const char c : tag) {
        if (c < 0x20 || c > 0x7E) {
            return std::nullopt;
        }
        payload.push_back(static_cast<std::uint8_t>(c));
    }
    // The trailing zero is always added, so the tag itself must not include it.
    payload.push_back(0x00);
    return HidPack(HidCommand::writeProgramFinal, std::move(payload));
}

// No payload, so the index travels only in the sub command byte.
std::optional<HidPack> HidPack::readPictureStart(int index) {
    if (!validPictureIndex(index)) {
        return std::nullopt;
    }
    return HidPack(HidCommand::readPictureStart(static_cast<std::uint8_t>(index)));
}

std::optional<HidPack> HidPack::writePicture(int index, int section, ByteView data) {
    if (!validPictureIndex(index)) {
        return std::nullopt;
    }
    Bytes payload;
    payload.reserve(1 + data.size());
    // Section numbers count modulo 256 on the wire.
    payload.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(section) & 0xFFu));
    // The data size is not checked. One section byte plus 56 data bytes is the most that fits, and
    // 57 bytes of data give an unframed pack with no transData.
    Plinthkit::append(payload, data);
    return HidPack(HidCommand::writePicture(static_cast<std::uint8_t>(index)), std::move(payload));
}

// Takes the index already as one byte, so unlike readPictureStart it cannot be out of range.
HidPack HidPack::readPictureName(std::uint8_t index) {
    return HidPack(HidCommand::readPictureName(index));
}

// Each value becomes two bytes through the template constructor. 28 values make 56 bytes and fit;
// 29 make 58 and cannot be written.
HidPack HidPack::writePowerLine(const std::vector<std::uint16_t>& values) {
    return HidPack(HidCommand::writePowerLine, values);
}

HidPack HidPack::writeTemperatureLine(const std::vector<std::uint16_t>& values) {
    return HidPack(HidCommand::writeTemperatureLine, values);
}

HidPack HidPack::writeTemperatureLine2(const std::vector<std::uint16_t>& values) {
    return HidPack(HidCommand::writeTemperatureLine2, values);
}

HidPack HidPack::writeTemperatureLine3(const std::vector<std::uint16_t>& values) {
    return HidPack(HidCommand::writeTemperatureLine3, values);
}

HidPack HidPack::writeVoltageLine(const std::vector<std::uint16_t>& values) {
    return HidPack(HidCommand::writeVoltageLine, values);
}

namespace {

// Parameters arrive as ni, ti, ss, m1, m2 but are placed by CoilOrder. The wire order is therefore
// ss, ni, ti, m1, m2, a 10-byte payload.
std::vector<std::uint16_t> coilWords(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                                     std::uint16_t m2) {
    std::vector<std::uint16_t> words(HidPack::CoilOrder::count);
    words[HidPack::CoilOrder::ss] = ss;
    words[HidPack::CoilOrder::ni] = ni;
    words[HidPack::CoilOrder::ti] = ti;
    words[HidPack::CoilOrder::m1] = m1;
    words[HidPack::CoilOrder::m2] = m2;
    return words;
}

} // namespace

HidPack HidPack::writeTcr(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                          std::uint16_t m2) {
    return HidPack(HidCommand::writeTcr, coilWords(ni, ti, ss, m1, m2));
}

HidPack HidPack::writePower(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                            std::uint16_t m2) {
    return HidPack(HidCommand::writePower, coilWords(ni, ti, ss, m1, m2));
}

// One value, so a 2-byte payload and a 9-byte frame.
HidPack HidPack::writeLcdLight(std::uint16_t light) {
    return HidPack(HidCommand::writeLcdLight, std::vector<std::uint16_t>{light});
}

} // namespace NvUsbKit
