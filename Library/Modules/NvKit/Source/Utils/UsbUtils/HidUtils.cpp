/*
 * Turns single HID request/reply exchanges into typed values and acknowledged writes, builds the
 * device object from a run of identification queries, and opens firmware packages. Each query
 * builds a request with HidPack and exchanges it once through `ask`. It then hands the reply's
 * payload to one of the public parsers, with `query` and `valueOf` turning a missing or
 * not-supported reply into no value before any parser runs. Writes convert their values with
 * ParameterWire and count a reply as success when it acknowledges the request or reports it
 * unsupported. External-flash reads repeat a request under the timing in the shared settings, and
 * HidSilence counts the unanswered requests of callers' loops.
 */
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"

#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/Device/NvStHidDevice.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/PackageReader.h"
#include "NvKit/Source/Utils/UsbUtils/ParameterWire.h"
#include "NvUsbKit/Source/Hid/Utils/HidPackBaseUtils.h"
#include "Plinthkit/Source/CommonUtil/FileManager.h"
#include "Plinthkit/Source/CommonUtil/Worker.h"

#include <QStringDecoder>
#include <mutex>

namespace NvKit {

using NvUsbKit::HidCommand;
using NvUsbKit::HidPack;
using NvUsbKit::HidPackBaseUtils;
using Plinthkit::Bytes;
using Plinthkit::ByteView;

namespace {

// The replies read here, offsets from the start of the payload, numbers little-endian. Texts (the
// microcontroller, model and product names and the picture names) are UTF-8 whose zero bytes are dropped;
// the parameter replies are ParameterWire's; an external-flash reply is the asked bytes under the
// sub command of its request.
namespace Reply {
constexpr std::size_t mode = 0;        // u8: 0 bootloader, 1 app, 2 unknow
// Width and height come from their own reply, so they start at offset 0 like the other single
// values; a payload of 240 then 320 reads as a 240 by 320 display.
constexpr std::size_t lcdWidth = 0;    // u16
constexpr std::size_t lcdHeight = 2;   // u16
constexpr std::size_t companyId = 0;   // u32
constexpr std::size_t modelId = 0;     // u16
constexpr std::size_t pictureData = 1; // a block of the picture stream: one lead byte, then picture bytes
} // namespace Reply

// One exchange, with no retry: an absent result means the device sent no usable reply.
std::optional<HidPack> ask(const HidPack& request, const HidUtils::Handle& handle) {
    return HidPackBaseUtils::read(request, handle);
}

// Only the presence of the reply is checked here; a not-supported reply still yields its payload.
std::optional<ByteView> payloadOf(const std::optional<HidPack>& reply) {
    if (!reply) {
        return std::nullopt;
    }
    return reply->data();
}

// The value a reply holds. The not-supported reply carries none; its one byte would otherwise read as
// mode 0 or an empty text.
template <typename Parse>
auto valueOf(const std::optional<HidPack>& reply, Parse parse) -> decltype(parse(ByteView{})) {
    if (!reply || reply->isUnsuport()) {
        return std::nullopt;
    }
    return parse(reply->data());
}

// Exchange and parse in one step, so every single-value getter shares the same treatment of
// missing and not-supported replies.
template <typename Parse>
auto query(const HidPack& request, const HidUtils::Handle& handle, Parse parse)
    -> decltype(parse(ByteView{})) {
    return valueOf(ask(request, handle), parse);
}

std::optional<TemperatureLine> tempLine(const HidPack& request, const HidUtils::Handle& handle) {
    return query(request, handle, ParameterWire::temperatureLine);
}

// Success for writes: an acknowledgement or a not-supported reply is true, and no reply or any
// other answer is false.
bool send(const HidPack& request, const HidUtils::Handle& handle) {
    return HidUtils::isAckOrUnsupported(ask(request, handle));
}

} // namespace

std::optional<HidPack> HidSilence::ask(const HidPack& request, const NvUsbKit::HidHandlePtr& handle) {
    // The exchange reports separately whether the request met silence, so a reply that says
    // something unexpected is never counted.
    auto answer = HidPackBaseUtils::exchange(request, handle);
    if (answer.silent) {
        ++silent;
    }
    return std::move(answer.reply);
}

// Created on the first call and never deleted, so every caller shares one instance that stays
// valid even while statics are being destroyed; the function-local static makes the first creation
// thread-safe.
Plinthkit::Setting<HidUtilsSettings>& HidUtils::settings() {
    static auto* setting = new Plinthkit::Setting<HidUtilsSettings>();
    return *setting;
}

// Identification.

std::shared_ptr<NvStHidDevice> HidUtils::getDevice(const std::string& path) {
    Handle handle = HidPackBaseUtils::open(path);
    if (handle == nullptr) {
        return nullptr;
    }
    // A device that cannot tell what it is gets no object, and its handle is closed so that the next
    // plug event can open it again.
    const auto stop = [&handle] {
        HidPackBaseUtils::close(handle);
        return nullptr;
    };
    // The facts are asked in this order, and the first one missing stops the identification before
    // any later request is sent.
    const auto companyId = getCompanyId(handle);
    if (!companyId) {
        return stop();
    }
    const auto modelId = getModelId(handle);
    if (!modelId) {
        return stop();
    }
    const auto state = getState(handle);
    if (!state) {
        return stop();
    }
    // Empty names are still accepted here and only replaced by a placeholder below, so a device
    // reporting only zero bytes as its name is identified rather than refused.
    auto modelName = getDeviceModelName(handle);
    if (!modelName) {
        return stop();
    }
    const auto mcuText = getMcuType(handle);
    if (!mcuText) {
        return stop();
    }
    const auto lcdSize = getDeviceLcdSize(handle);
    if (!lcdSize) {
        return stop();
    }
    auto productName = getDeviceProductName(handle);
    if (!productName) {
        return stop();
    }
    if (modelName->isEmpty()) {
        modelName = QStringLiteral("Unknow");
    }
    if (productName->isEmpty()) {
        productName = QStringLiteral("Unknow");
    }

    // Only the application reports what it can do and its limits; a bootloader is not asked.
    NvDeviceFunction functions = NvDeviceFunction::allFalse();
    NvDeviceMaxMinParameter limits = NvDeviceMaxMinParameter::defaultValue();
    if (*state == NvDeviceState::app) {
        // A missing or unreadable reply leaves the defaults in place, so an application that
        // cannot report its functions still gets a device with every function off.
        if (const auto reply = ask(HidPack::readDeviceSupportFunction(), handle)) {
            functions = NvDeviceFunction::fromData(reply->data()).value_or(NvDeviceFunction::allFalse());
        }
        if (const auto reply = ask(HidPack::readDeviceParameterMaxMin(), handle)) {
            limits = NvDeviceMaxMinParameter::fromData(reply->data())
                         .value_or(NvDeviceMaxMinParameter::defaultValue());
        }
    }
    // The handle moves into the device object, which owns it from here on; `stop` is not reached
    // on this path, so the handle stays open.
    return std::make_shared<NvStHidDevice>(std::move(handle), *state, *modelId, QString::fromStdString(path),
                                           *lcdSize, *modelName, *productName, *companyId, getType(*mcuText),
                                           functions, limits);
}

// Parsers.

std::optional<NvDeviceState> HidUtils::parseState(ByteView payload) {
    const auto mode = Plinthkit::readNum<std::uint8_t>(payload, Reply::mode);
    if (!mode) {
        return std::nullopt;
    }
    return nvDeviceStateFromRaw(*mode);
}

std::optional<QString> HidUtils::parseText(ByteView payload) {
    // An empty payload is no text, unlike a payload of only zero bytes, which decodes and then
    // becomes an empty string.
    if (payload.empty()) {
        return std::nullopt;
    }
    // Stateless, so a sequence cut off at the end counts as invalid; a leading BOM stays a character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size())));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Zero bytes are dropped anywhere in the text, not only at the end: "AB" followed by two zero
    // bytes becomes "AB".
    text.remove(QChar(u'\0'));
    return text;
}

std::optional<QSizeF> HidUtils::parseLcdSize(ByteView payload) {
    const auto width = Plinthkit::readNum<std::uint16_t>(payload, Reply::lcdWidth);
    const auto height = Plinthkit::readNum<std::uint16_t>(payload, Reply::lcdHeight);
    // Either read failing, or a side above the limit, rejects the whole size: 2000 by 480 gives no
    // value.
    if (!width || !height || *width > maxLcdSide || *height > maxLcdSide) {
        return std::nullopt;
    }
    return QSizeF(*width, *height);
}

std::optional<std::uint32_t> HidUtils::parseCompanyId(ByteView payload) {
    return Plinthkit::readNum<std::uint32_t>(payload, Reply::companyId);
}

std::optional<int> HidUtils::parseModelId(ByteView payload) {
    const auto id = Plinthkit::readNum<std::uint16_t>(payload, Reply::modelId);
    if (!id) {
        return std::nullopt;
    }
    // The unsigned 16-bit id widens to int, so every value from 0 to 65535 keeps its number.
    return int{*id};
}

std::optional<std::vector<std::uint16_t>> HidUtils::readValues(ByteView payload, std::size_t count,
                                                               std::uint16_t scale) {
    // Scale 0 would divide by zero. Each value takes two bytes, so a 5-byte payload holds only 2
    // values and a request for 3 is refused.
    if (scale == 0 || payload.size() / 2 < count) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Whole division at offset 2*i: with scale 10, a raw 2505 becomes 250.
        values.push_back(
            static_cast<std::uint16_t>(Plinthkit::getNum<std::uint16_t>(payload, 2 * i) / scale));
    }
    return values;
}

std::optional<std::vector<std::uint16_t>> HidUtils::readValues(const std::optional<HidPack>& reply,
                                                               std::size_t count, std::uint16_t scale) {
    // No reply gives no values; any reply that is present is read as it is.
    const auto payload = payloadOf(reply);
    if (!payload) {
        return std::nullopt;
    }
    return readValues(*payload, count, scale);
}

std::optional<HidImageStep> HidUtils::parseImageStep(const HidPack& reply, int index) {
    // The block command is checked first: picture 255 would otherwise read as the end of the stream.
    if (reply.command() == HidCommand::readPictureStart(static_cast<std::uint8_t>(index))) {
        const ByteView payload = reply.data();
        return HidImageStep{false, payload.size() <= Reply::pictureData
                                       ? Bytes{}
                                       : Bytes(payload.begin() + Reply::pictureData, payload.end())};
    }
    // After the block check, an acknowledgement command marks the end of the stream; any other
    // command is no step at all.
    if (reply.command() == HidCommand::readPictureAck) {
        return HidImageStep{true, {}};
    }
    return std::nullopt;
}

bool HidUtils::isAck(const std::optional<HidPack>& reply) {
    // No reply is never an acknowledgement.
    return reply && reply->isAck();
}

bool HidUtils::isAckOrUnsupported(const std::optional<HidPack>& reply) {
    return reply && (reply->isAck() || reply->isUnsuport());
}

// Queries.

std::optional<std::uint32_t> HidUtils::getCompanyId(const Handle& from) {
    return query(HidPack::readCompanyId(), from, parseCompanyId);
}

std::optional<int> HidUtils::getModelId(const Handle& from) {
    return query(HidPack::readDeviceModelId(), from, parseModelId);
}

std::optional<NvDeviceState> HidUtils::getState(const Handle& from) {
    return query(HidPack::readDeviceMode(), from, parseState);
}

std::optional<NvDeviceState> HidUtils::getState(const Handle& from, HidSilence& silence) {
    return valueOf(silence.ask(HidPack::readDeviceMode(), from), parseState);
}

std::optional<QString> HidUtils::getMcuType(const Handle& from) {
    return query(HidPack::readMcuTypes(), from, parseText);
}

std::optional<QString> HidUtils::getDeviceModelName(const Handle& from) {
    return query(HidPack::readDeviceModelName(), from, parseText);
}

std::optional<QString> HidUtils::getDeviceProductName(const Handle& from) {
    return query(HidPack::readDeviceProductName(), from, parseText);
}

std::optional<QSizeF> HidUtils::getDeviceLcdSize(const Handle& from) {
    return query(HidPack::readDeviceLcdSize(), from, parseLcdSize);
}

std::optional<TemperatureLine> HidUtils::getTempLine(const Handle& from) {
    return tempLine(HidPack::readTemperatureLine(), from);
}

std::optional<TemperatureLine> HidUtils::getTempLine2(const Handle& from) {
    return tempLine(HidPack::readTemperatureLine2(), from);
}

std::optional<TemperatureLine> HidUtils::getTempLine3(const Handle& from) {
    return tempLine(HidPack::readTemperatureLine3(), from);
}

std::optional<std::vector<double>> HidUtils::getVoltageLine(const Handle& from) {
    return query(HidPack::readVoltageLine(), from, ParameterWire::voltageLine);
}

// External flash.

HidExFlashRead HidUtils::readExFlashResult(const Handle& from, std::uint32_t addr, std::uint32_t len,
                                           int retryCount) {
    using Outcome = HidExFlashRead::Outcome;
    // Refused before any request is sent, so no exchange and no pause are spent on it.
    if (len > HidPack::maxPayloadSize) {
        // No single reply can carry it; asking would only end in zero bytes after every re-read.
        return {Outcome::noReply, {}};
    }
    // The timing is copied once, so a settings change during the loop applies only to the next
    // call.
    const HidUtilsSettings timing = settings().get();
    const HidPack request = HidPack::readExFlash(addr, len);
    // Counting starts at `retryCount`. With 0 and 10 re-reads allowed, up to 11 requests go out
    // with 10 pauses between them before the call gives up; with 10 passed in, one request is made
    // and then it gives up.
    for (int rereads = retryCount;; ++rereads) {
        const auto reply = ask(request, from);
        if (!reply) {
            return {Outcome::noReply, {}};
        }
        if (reply->isUnsuport()) {
            return {Outcome::unsupported, {}};
        }
        // A reply counts only when it answers the flash sub command and carries exactly `len`
        // bytes; a short reply or a reply to another command leads to a re-read.
        if (reply->command().match(HidCommand::readExFlash.subCmd) && reply->data().size() == len) {
            return {Outcome::data, Bytes(reply->data().begin(), reply->data().end())};
        }
        if (rereads >= timing.exFlashRereads) {
            // Giving up still yields bytes, all zero and of the asked length, so callers keep
            // their offsets.
            return {Outcome::gaveUp, Bytes(len, 0)};
        }
        if (!Plinthkit::Worker::pause(timing.exFlashRereadPause)) {
            return {Outcome::noReply, {}}; // told to stop
        }
    }
}

std::optional<Bytes> HidUtils::readExFlash(const Handle& from, std::uint32_t addr, std::uint32_t len,
                                           int retryCount) {
    auto result = readExFlashResult(from, addr, len, retryCount);
    // Zero-filled bytes after giving up are handed on as if read; only no reply and not supported
    // become no value.
    switch (result.outcome) {
    case HidExFlashRead::Outcome::data:
    case HidExFlashRead::Outcome::gaveUp:
        return std::move(result.bytes);
    case HidExFlashRead::Outcome::noReply:
    case HidExFlashRead::Outcome::unsupported:
        break;
    }
    return std::nullopt;
}

// Pictures.

QStringList HidUtils::readImageName(const Handle& from) {
    QStringList names;
    // Indices start at 1; the names found before the first failing index are returned, possibly
    // none.
    for (int index = 1; index <= maxPictureNames; ++index) {
        const auto reply = ask(HidPack::readPictureName(static_cast<std::uint8_t>(index)), from);
        // A device without that many pictures may say so with its not-supported reply, which is no name.
        if (!reply || reply->isUnsuport()) {
            break;
        }
        // A reply that does not decode as text, including an empty one, also ends the list.
        auto name = parseText(reply->data());
        if (!name) {
            break;
        }
        names.append(*name);
    }
    return names;
}

std::optional<HidImageStep> HidUtils::readImage(const Handle& from, bool isFirst, int index) {
    std::optional<HidPack> reply;
    if (isFirst) {
        const auto start = HidPack::readPictureStart(index);
        // A request that cannot be built for this index ends the stream without any exchange.
        if (!start) {
            return std::nullopt;
        }
        reply = ask(*start, from);
    } else {
        reply = ask(HidPack::readPictureAck(), from);
    }
    if (!reply) {
        return std::nullopt;
    }
    // The same index is passed on so that a block reply can be matched to the picture that was
    // asked for.
    return parseImageStep(*reply, index);
}

// Writes.

bool HidUtils::writePowerLine(const std::vector<std::uint16_t>& powerLine, const Handle& to) {
    const auto tenths = ParameterWire::powerLineToWire(powerLine);
    // The conversion comes first; when a value does not fit, nothing is sent and the write fails.
    return tenths && send(HidPack::writePowerLine(*tenths), to);
}

bool HidUtils::writeVoltageLine(const std::vector<double>& voltageLine, const Handle& handle) {
    const auto hundredths = ParameterWire::voltageLineToWire(voltageLine);
    return hundredths && send(HidPack::writeVoltageLine(*hundredths), handle);
}

bool HidUtils::writeTempLine(const TemperatureLine& tempLine, const Handle& to) {
    // Temperature lines are converted without a possible refusal, so these writes fail only on the
    // device's answer.
    return send(HidPack::writeTemperatureLine(ParameterWire::temperatureLineToWire(tempLine)), to);
}

bool HidUtils::writeTempLine2(const TemperatureLine& tempLine2, const Handle& to) {
    return send(HidPack::writeTemperatureLine2(ParameterWire::temperatureLineToWire(tempLine2)), to);
}

bool HidUtils::writeTempLine3(const TemperatureLine& tempLine3, const Handle& to) {
    return send(HidPack::writeTemperatureLine3(ParameterWire::temperatureLineToWire(tempLine3)), to);
}

bool HidUtils::writeTcr(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                        std::uint16_t m2, const Handle& to) {
    // The five values go out as given, with no scaling.
    return send(HidPack::writeTcr(ni, ti, ss, m1, m2), to);
}

bool HidUtils::writePower(std::uint16_t ni, std::uint16_t ti, std::uint16_t ss, std::uint16_t m1,
                          std::uint16_t m2, const Handle& to) {
    // ParameterValue takes m1 and m2 first; the converted fields are then sent in the request's
    // ni, ti, ss, m1, m2 order.
    const auto tenths = ParameterWire::powerToWire(ParameterValue(m1, m2, ni, ti, ss));
    return tenths &&
           send(HidPack::writePower(tenths->ni, tenths->ti, tenths->ss, tenths->m1, tenths->m2), to);
}

bool HidUtils::writeLcdLight(std::uint16_t light, const Handle& to) {
    return send(HidPack::writeLcdLight(light), to);
}

bool HidUtils::writeParameterEnd(const Handle& to) {
    return send(HidPack::writeParameterEnd(), to);
}

std::shared_ptr<HidFile> HidUtils::parseHidFile(const std::filesystem::path& url,
                                                const std::filesystem::path& origPath) {
    std::optional<ZipArchive::Reader> archive;
    try {
        // A folder is read in place and its result returned straight away; an archive is only
        // opened inside the try.
        if (Plinthkit::FileManager::isDirectory(url)) {
            return PackageReader::readFolder(url, origPath);
        }
        archive.emplace(url);
    } catch (const NvError&) {
        // Errors that are already NvError pass through unchanged; any other standard exception
        // raised while checking the path, reading a folder or opening the archive is wrapped.
        throw;
    } catch (const std::exception&) {
        // Neither a folder nor an archive that can be read through: nothing of the package can be read.
        throw NvError::causedBy(VrlxFileReadError::readRomDataError, std::current_exception());
    }
    // Outside the try, so errors from reading the opened archive reach the caller as PackageReader
    // throws them.
    return PackageReader::read(*archive, origPath);
}

} // namespace NvKit
