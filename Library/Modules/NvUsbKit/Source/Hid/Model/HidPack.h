#pragma once

// One frame of the device protocol; requests and replies share its layout (HidPack::Frame). A frame travels
// in one 64-byte HID report, so the longest payload that can be written is 57 bytes.

#include "NvUsbKit/Source/Hid/Model/HidCommand.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace NvUsbKit {

class HidPack {
public:
    // The frame, for a payload of n bytes (numbers inside payloads are little-endian):
    struct Frame {
        static constexpr std::size_t start = 0;   // 1 byte: startByte
        static constexpr std::size_t length = 1;  // 1 byte: LEN, the payload length n
        static constexpr std::size_t mainCmd = 2; // 1 byte
        static constexpr std::size_t subCmd = 3;  // 1 byte
        static constexpr std::size_t payload = 4; // n bytes
        // 2 bytes: CRC-16/KERMIT of bytes 0 .. 3 + n, low byte first.
        static constexpr std::size_t crc(std::size_t n) { return payload + n; }
        // 1 byte: endByte.
        static constexpr std::size_t end(std::size_t n) { return payload + n + 2; }
        // The frame is n + overhead bytes long.
        static constexpr std::size_t overhead = payload + 3;
    };

    static constexpr std::size_t reportSize = 64;
    static constexpr std::size_t frameOverhead = Frame::overhead;
    static constexpr std::size_t maxPayloadSize = reportSize - frameOverhead;
    static constexpr std::uint8_t startByte = 0x7E;
    static constexpr std::uint8_t endByte = 0x7F;
    static constexpr std::uint8_t ackByte = 0xAA;

    // Where each coil material's value lies among the five values of the TCR and power requests and
    // of their replies.
    struct CoilOrder {
        static constexpr std::size_t ss = 0;
        static constexpr std::size_t ni = 1;
        static constexpr std::size_t ti = 2;
        static constexpr std::size_t m1 = 3;
        static constexpr std::size_t m2 = 4;
        static constexpr std::size_t count = 5;
    };

    explicit HidPack(HidCommand command, Plinthkit::Bytes data = {});

    // A payload of wider unsigned numbers, each appended least significant byte first.
    template <std::unsigned_integral T>
    requires(sizeof(T) > 1) HidPack(HidCommand command, const std::vector<T>& values)
        : HidPack(command, pack(values)) {}

    // Parses one received report. No pack unless the report is at least 64 bytes long, starts with 0x7E,
    // its LEN fits inside both the report and a 255-byte frame, and its CRC matches. The end byte and
    // whatever follows the frame are not looked at. The pack keeps the report bytes; its payload is a view
    // of them starting at Frame::payload.
    static std::optional<HidPack> fromRawData(Plinthkit::Bytes raw);

    HidCommand command() const noexcept { return command_; }
    Plinthkit::ByteView data() const noexcept {
        return Plinthkit::ByteView(storage).subspan(dataBegin, dataLength);
    }

    // The encoded frame, computed once at construction (so shared packs can be used from any thread). No
    // value when the frame would not fit one report: such a pack can never be written.
    std::optional<Plinthkit::ByteView> transData() const noexcept;

    // A one-byte payload 0xAA, and, when a command is given, this pack's command equals it.
    bool isAck(std::optional<HidCommand> with = std::nullopt) const noexcept;

    // The device's reply to a request it does not support: command A1/00 with a one-byte payload.
    bool isUnsuport() const noexcept;

    // Shared requests, built once on first use and shared for the life of the process.
    static const HidPack& readDeviceMode();
    static const HidPack& readMcuTypes();
    static const HidPack& readDeviceLcdSize();
    static const HidPack& readDeviceModelId();
    static const HidPack& readDeviceProductName();
    static const HidPack& readDeviceModelName();
    static const HidPack& readCompanyId();
    static const HidPack& readDeviceSupportFunction();
    static const HidPack& readDeviceParameterMaxMin();
    static const HidPack& resetDeviceToApp();
    static const HidPack& resetDeviceToBootloader();
    static const HidPack& writeExFlashFinal();
    static const HidPack& readPictureAck();
    static const HidPack& writePictureFinal();
    static const HidPack& writeParameterStart();
    static const HidPack& writeParameterEnd();
    static const HidPack& readPowerLine();
    static const HidPack& readTemperatureLine();
    static const HidPack& readTemperatureLine2();
    static const HidPack& readTemperatureLine3();
    static const HidPack& readVoltageLine();
    static const HidPack& readTcr();
    static const HidPack& readPower();
    static const HidPack& readLcdLight();

    // Request builders: a new pack per call.
    static HidPack eraseFlash(std::uint32_t addr, std::uint32_t len);
    static HidPack eraseExFlash(std::uint32_t addr, std::uint32_t len);
    static HidPack writeFlash(std::uint32_t addr, Plinthkit::ByteView data);
    static HidPack writeExFlash(std::uint32_t addr, Plinthkit::ByteView data);
    static HidPack readExFlash(std::uint32_t addr, std::uint32_t len);
    // The tag comes with the installation: exactly seven printable ASCII characters, sent with a trailing
    // zero byte. Any other tag gives no pack.
    static std::optional<HidPack> writeProgramFinal(std::string_view tag);
    // Picture indices lie in 0 .. 255; others give no pack. Only the low byte of the section goes out.
    static std::optional<HidPack> readPictureStart(int index = 0);
    static std::optional<HidPack> writePicture(int index, int section, Plinthkit::ByteView data);
    static HidPack readPictureName(std::uint8_t index);
    static HidPack writePowerLine(const std::vector<std::uint16_t>& values);
    static HidPack writeTemperatureLine(const std::vector<std::uint16_t>& values);
    static HidPack writeTemperatureLine2(const std::vector<std::uint16_t>& values);
    static HidPack writeTemperatureLine3(const std::vector<std::uint16_t>& values);
    static HidPack writeVoltageLine(const std::vector<std::uint16_t>& values);
    // Taken as ni, ti, ss, M1, M2; sent in CoilOrder.
    static HidPack writeTcr(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                            std::uint16_t m2);
    static HidPack writePower(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                              std::uint16_t m2);
    static HidPack writeLcdLight(std::uint16_t light);

private:
    struct Parsed {};
    HidPack(Parsed, HidCommand command, Plinthkit::Bytes raw, std::size_t length);

    template <std::unsigned_integral T> static Plinthkit::Bytes pack(const std::vector<T>& values) {
        Plinthkit::Bytes bytes;
        bytes.reserve(values.size() * sizeof(T));
        for (const T value : values) {
            Plinthkit::append(bytes, value);
        }
        return bytes;
    }

    HidCommand command_;
    // The encoded frame with the payload at offset 4, or (for a payload that cannot be framed) the
    // payload alone. A parsed pack holds the received report here.
    Plinthkit::Bytes storage;
    std::size_t dataBegin = 0;
    std::size_t dataLength = 0;
    bool framed = false;
};

} // namespace NvUsbKit
