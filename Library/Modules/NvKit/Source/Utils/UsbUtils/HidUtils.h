#pragma once

// Single request/reply exchanges with a HID device, turned into typed values and typed writes, and the
// identification that builds a device object. Every operation runs on the caller's thread and blocks it
// for as long as its exchanges take; failure is an absent value or false, never thrown or logged.

#include "NvKit/Source/Model/Customize/Parameter.h"
#include "NvKit/Source/Model/Device/NvDeviceState.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvUsbKit/Source/Hid/Model/HidPack.h"
#include "NvUsbKit/Source/Hid/Utils/HidTransport.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"
#include "Plinthkit/Source/DataStruct/Setting.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NvKit {

class NvStHidDevice;

struct HidUtilsSettings {
    // Pause before each re-read of the external flash, and how many re-reads follow the first request.
    std::chrono::milliseconds exFlashRereadPause{300};
    int exFlashRereads = 10;
};

// One step of the picture stream: a block of picture bytes, or the end of the stream.
struct HidImageStep {
    bool end = false;
    Plinthkit::Bytes data;
};

// What an external-flash read came to. Callers that only need the bytes use `readExFlash`; the download
// tells a device that never answered apart from one whose answers never fitted.
struct HidExFlashRead {
    enum class Outcome {
        data,        // a reply of exactly the asked length
        noReply,     // no reply to a request (or a length no single reply can carry)
        unsupported, // the device does not support the request
        gaveUp,      // every re-read was wrong; `bytes` holds zero bytes of the asked length
    };
    Outcome outcome = Outcome::noReply;
    Plinthkit::Bytes bytes;
};

// The silence a loop that repeats a request has met: its requests that got no report at all within the
// read time-out. The loops that repeat (the parameter start, the external-flash erase, the polls of the
// mode switch) give up once `limit` of their requests, in a row or not, met silence, so a device that
// stopped answering holds them for three read time-outs, not for one at every repeat. Replies that come,
// whatever they say, keep each loop's own count of repeats.
class HidSilence {
public:
    static constexpr int limit = 3;

    // One exchange of the loop: its reply, counting the request when it met silence.
    std::optional<NvUsbKit::HidPack> ask(const NvUsbKit::HidPack& request,
                                         const NvUsbKit::HidHandlePtr& handle);
    bool reached() const { return silent >= limit; }

private:
    int silent = 0;
};

class HidUtils {
public:
    using Handle = NvUsbKit::HidHandlePtr;

    static constexpr int maxPictureNames = 250;
    // A display reported larger than this in either direction is not believed.
    static constexpr double maxLcdSide = 1024;

    static Plinthkit::Setting<HidUtilsSettings>& settings();

    // Identification: opens the device at `path` and asks it what it is. No device when it cannot be
    // opened or a fact is missing; the handle it opened is then closed again.
    static std::shared_ptr<NvStHidDevice> getDevice(const std::string& path);

    // Single queries.
    static std::optional<std::uint32_t> getCompanyId(const Handle& from);
    static std::optional<int> getModelId(const Handle& from);
    static std::optional<NvDeviceState> getState(const Handle& from);
    // The same, as a request of a repeating loop.
    static std::optional<NvDeviceState> getState(const Handle& from, HidSilence& silence);
    static std::optional<QString> getMcuType(const Handle& from);
    static std::optional<QString> getDeviceModelName(const Handle& from);
    static std::optional<QString> getDeviceProductName(const Handle& from);
    static std::optional<QSizeF> getDeviceLcdSize(const Handle& from);

    // Curves.
    static std::optional<TemperatureLine> getTempLine(const Handle& from);
    static std::optional<TemperatureLine> getTempLine2(const Handle& from);
    static std::optional<TemperatureLine> getTempLine3(const Handle& from);
    static std::optional<std::vector<double>> getVoltageLine(const Handle& from);

    // External flash: `len` bytes at `addr`, re-read (after a pause) while the reply does not fit; after
    // the last re-read, `len` zero bytes. No value when a request gets no reply or is not supported.
    // `retryCount` is the number of re-reads already made (callers pass 0).
    static std::optional<Plinthkit::Bytes> readExFlash(const Handle& from, std::uint32_t addr,
                                                       std::uint32_t len, int retryCount = 0);
    static HidExFlashRead readExFlashResult(const Handle& from, std::uint32_t addr, std::uint32_t len,
                                            int retryCount = 0);

    // Pictures: the names the device reports for indices 1, 2, ... (at most 250), and one step of the
    // picture stream (the start request when `isFirst`, otherwise the acknowledgement of a block).
    static QStringList readImageName(const Handle& from);
    static std::optional<HidImageStep> readImage(const Handle& from, bool isFirst, int index = 0);

    // Writes: true when the device acknowledges or says it does not support the request. A value that
    // does not fit the device's 16-bit field once scaled is refused: nothing is sent and the write fails.
    // The values go out as ParameterWire says.
    static bool writePowerLine(const std::vector<std::uint16_t>& powerLine, const Handle& to);
    static bool writeVoltageLine(const std::vector<double>& voltageLine, const Handle& handle);
    static bool writeTempLine(const TemperatureLine& tempLine, const Handle& to);
    static bool writeTempLine2(const TemperatureLine& tempLine2, const Handle& to);
    static bool writeTempLine3(const TemperatureLine& tempLine3, const Handle& to);
    static bool writeTcr(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                         std::uint16_t m2, const Handle& to);
    static bool writePower(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                           std::uint16_t m2, const Handle& to);
    static bool writeLcdLight(std::uint16_t light, const Handle& to);
    static bool writeParameterEnd(const Handle& to);

    // Reply parsers (payload of the reply; absent when it does not hold the value).
    static std::optional<NvDeviceState> parseState(Plinthkit::ByteView payload);
    static std::optional<QString> parseText(Plinthkit::ByteView payload);
    static std::optional<QSizeF> parseLcdSize(Plinthkit::ByteView payload);
    static std::optional<std::uint32_t> parseCompanyId(Plinthkit::ByteView payload);
    static std::optional<int> parseModelId(Plinthkit::ByteView payload);
    // `count` 16-bit values, each divided by `scale` (whole division, scale at least 1).
    static std::optional<std::vector<std::uint16_t>> readValues(Plinthkit::ByteView payload,
                                                                std::size_t count, std::uint16_t scale);
    static std::optional<std::vector<std::uint16_t>> readValues(const std::optional<NvUsbKit::HidPack>& reply,
                                                                std::size_t count, std::uint16_t scale);
    // A reply of the picture stream for picture `index`.
    static std::optional<HidImageStep> parseImageStep(const NvUsbKit::HidPack& reply, int index);

    // Whether a reply acknowledges a request: a reply with the one-byte payload 0xAA.
    static bool isAck(const std::optional<NvUsbKit::HidPack>& reply);
    static bool isAckOrUnsupported(const std::optional<NvUsbKit::HidPack>& reply);

    // Reads a firmware package, verifies its signature and installs its verified files into the working
    // folder's "rom" folder. `url` is the package file, or a folder that holds its files (the folder is
    // only read); `origPath` is the file the user chose. Errors: those of PackageReader, and
    // readRomDataError (the failure below as its cause) when `url` is neither a folder nor a readable
    // archive.
    static std::shared_ptr<HidFile> parseHidFile(const std::filesystem::path& url,
                                                 const std::filesystem::path& origPath);
};

} // namespace NvKit
