/*
 * Names each request and reply of the device protocol as a pair of bytes, a group byte and a
 * request within that group, that HidPack writes into a frame and reads back from one. Fixed pairs
 * are defined after the struct, and picture requests are built from their index. Equality compares
 * both bytes, while match compares only the second.
 */
#pragma once

#include <cstdint>

namespace NvUsbKit {

// The command pair of a frame: the request group and the request within it (for picture transfers the
// sub command is the picture index).
struct HidCommand {
    // Written at offset 2 of a frame, with subCmd at offset 3 (see HidPack::Frame).
    std::uint8_t mainCmd = 0;
    std::uint8_t subCmd = 0;

    // Compares the sub command only; the main byte is not looked at.
    constexpr bool match(std::uint8_t subCommand) const { return subCmd == subCommand; }

    // The defaulted comparison checks both bytes, unlike match. For example readMcuType {0x01,
    // 0x00} and resetDevice {0x05, 0x00} both match(0x00) but are not equal.
    friend constexpr bool operator==(const HidCommand&, const HidCommand&) = default;

    // These are only declared here because the struct is still incomplete inside its own body. The
    // inline constexpr definitions after it give one definition shared by every translation unit.
    static const HidCommand readDeviceMode;
    static const HidCommand readMcuType;
    static const HidCommand readDeviceLcdSize;
    static const HidCommand readDeviceModelId;
    static const HidCommand readDeviceProductName;
    static const HidCommand readDeviceModelName;
    static const HidCommand readCompanyId;
    static const HidCommand readDeviceSupportFunction;
    static const HidCommand readDeviceParameterMaxMin;
    static const HidCommand resetDevice;
    static const HidCommand eraseFlash;
    static const HidCommand eraseExFlash;
    static const HidCommand writeFlash;
    static const HidCommand writeExFlash;
    static const HidCommand writeExFlashFinal;
    static const HidCommand writeProgramFinal;
    static const HidCommand readExFlash;
    static const HidCommand readPictureAck;
    static const HidCommand writePictureFinal;
    static const HidCommand writeParameterStart;
    static const HidCommand writeParameterEnd;
    static const HidCommand readPowerLine;
    static const HidCommand readTemperatureLine;
    static const HidCommand readTemperatureLine2;
    static const HidCommand readTemperatureLine3;
    static const HidCommand readVoltageLine;
    static const HidCommand readTcr;
    static const HidCommand readPower;
    static const HidCommand readLcdLight;
    static const HidCommand writePowerLine;
    static const HidCommand writeTemperatureLine;
    static const HidCommand writeTemperatureLine2;
    static const HidCommand writeTemperatureLine3;
    static const HidCommand writeVoltageLine;
    static const HidCommand writeTcr;
    static const HidCommand writePower;
    static const HidCommand writeLcdLight;
    // The command of the device's reply to a request it does not support.
    static const HidCommand unsurport;

    // Picture requests carry the picture index as their sub command; the picture stream's blocks come
    // back under the start request's command.
    static constexpr HidCommand readPictureStart(std::uint8_t index) { return {0x08, index}; }
    // Shares group byte 0x07 with writePictureFinal, just as readPictureStart shares 0x08 with
    // readPictureAck.
    static constexpr HidCommand writePicture(std::uint8_t index) { return {0x07, index}; }
    // No fixed constant below uses group 0x12, so this builder is the only source of that group.
    static constexpr HidCommand readPictureName(std::uint8_t index) { return {0x12, index}; }
};

// Reads and writes of the same line or coil setting share the sub byte and differ in the group.
// For example readPowerLine is 0x0A/0x00 and writePowerLine is 0x09/0x00, and readTcr is 0x0C/0x00
// and writeTcr is 0x0B/0x00. Changing one side means checking its partner.
inline constexpr HidCommand HidCommand::readDeviceMode{0x00, 0x10};
inline constexpr HidCommand HidCommand::readMcuType{0x01, 0x00};
inline constexpr HidCommand HidCommand::readDeviceLcdSize{0x01, 0x03};
inline constexpr HidCommand HidCommand::readDeviceModelId{0x01, 0x05};
inline constexpr HidCommand HidCommand::readDeviceProductName{0x01, 0x06};
inline constexpr HidCommand HidCommand::readDeviceModelName{0x01, 0x07};
inline constexpr HidCommand HidCommand::readCompanyId{0x01, 0x08};
inline constexpr HidCommand HidCommand::readDeviceSupportFunction{0x10, 0x00};
inline constexpr HidCommand HidCommand::readDeviceParameterMaxMin{0x0A, 0x01};
// One command serves both resets; HidPack picks the target by a one-byte payload, 0x01 or 0x00.
inline constexpr HidCommand HidCommand::resetDevice{0x05, 0x00};
inline constexpr HidCommand HidCommand::eraseFlash{0x02, 0x00};
inline constexpr HidCommand HidCommand::eraseExFlash{0x02, 0x01};
inline constexpr HidCommand HidCommand::writeFlash{0x03, 0x00};
inline constexpr HidCommand HidCommand::writeExFlash{0x03, 0x01};
inline constexpr HidCommand HidCommand::writeExFlashFinal{0x03, 0x02};
inline constexpr HidCommand HidCommand::writeProgramFinal{0x06, 0x00};
inline constexpr HidCommand HidCommand::readExFlash{0x0F, 0x01};
inline constexpr HidCommand HidCommand::readPictureAck{0x08, 0xFF};
inline constexpr HidCommand HidCommand::writePictureFinal{0x07, 0xFF};
inline constexpr HidCommand HidCommand::writeParameterStart{0x11, 0x01};
inline constexpr HidCommand HidCommand::writeParameterEnd{0x11, 0x00};
inline constexpr HidCommand HidCommand::readPowerLine{0x0A, 0x00};
inline constexpr HidCommand HidCommand::readTemperatureLine{0x0A, 0x02};
inline constexpr HidCommand HidCommand::readTemperatureLine2{0x0A, 0x03};
inline constexpr HidCommand HidCommand::readTemperatureLine3{0x0A, 0x04};
inline constexpr HidCommand HidCommand::readVoltageLine{0x0A, 0x05};
inline constexpr HidCommand HidCommand::readTcr{0x0C, 0x00};
inline constexpr HidCommand HidCommand::readPower{0x0C, 0x01};
// Read and write of the LCD light share group 0x0E and differ only in the sub byte (0x10 against
// 0x00).
inline constexpr HidCommand HidCommand::readLcdLight{0x0E, 0x10};
inline constexpr HidCommand HidCommand::writePowerLine{0x09, 0x00};
inline constexpr HidCommand HidCommand::writeTemperatureLine{0x09, 0x02};
inline constexpr HidCommand HidCommand::writeTemperatureLine2{0x09, 0x03};
inline constexpr HidCommand HidCommand::writeTemperatureLine3{0x09, 0x04};
inline constexpr HidCommand HidCommand::writeVoltageLine{0x09, 0x05};
inline constexpr HidCommand HidCommand::writeTcr{0x0B, 0x00};
inline constexpr HidCommand HidCommand::writePower{0x0B, 0x01};
inline constexpr HidCommand HidCommand::writeLcdLight{0x0E, 0x00};
// The group byte 0xA1 is used by no request here; isUnsuport also needs a one-byte payload before
// it treats a pack as this reply.
inline constexpr HidCommand HidCommand::unsurport{0xA1, 0x00};

} // namespace NvUsbKit
