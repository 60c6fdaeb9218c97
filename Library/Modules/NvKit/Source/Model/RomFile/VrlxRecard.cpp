#include "NvKit/Source/Model/RomFile/VrlxRecard.h"

#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "Plinthkit/Source/CommonUtil/Digits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <openssl/crypto.h>

namespace NvKit {

namespace {

using Plinthkit::Bytes;

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

std::optional<Bytes> decodeBase64(const QString& text) {
    QByteArray kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && isBase64Character(static_cast<char>(c.unicode()))) {
            kept.append(static_cast<char>(c.unicode()));
        }
    }
    if (kept.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto result = QByteArray::fromBase64Encoding(kept, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return Bytes(result.decoded.begin(), result.decoded.end());
}

// The plaintext of an encrypted record is hexadecimal text; its first 2 x length characters give the
// bytes, the rest is ignored.
std::optional<Bytes> bytesFromHexText(const Bytes& text, std::uint32_t length) {
    const bool valid =
        QByteArrayView(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size()))
            .isValidUtf8();
    const std::uint64_t needed = 2ull * length;
    if (!valid || text.size() < needed) {
        return std::nullopt;
    }
    const std::string_view digits(reinterpret_cast<const char*>(text.data()), needed);
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = Plinthkit::fromDigits<std::uint8_t>(digits.substr(2 * i, 2), 16);
        if (!byte) {
            return std::nullopt;
        }
        out[i] = *byte;
    }
    return out;
}

} // namespace

std::optional<VrlxRecard> VrlxRecard::fromRaw(const QJsonObject& rawData, int index,
                                              const std::optional<InstallationSettings>& settings) {
    const auto addr = jsonInteger(rawData.value(QLatin1String("addr")), 0, UINT32_MAX);
    const auto length = jsonInteger(rawData.value(QLatin1String("len")), 0, UINT32_MAX);
    const auto encryptId = jsonInteger(rawData.value(QLatin1String("encryptid")), INT8_MIN, INT8_MAX);
    const QJsonValue text = rawData.value(QLatin1String("data"));
    if (!addr || !length || !encryptId || !text.isString()) {
        return std::nullopt;
    }
    auto decoded = decodeBase64(text.toString());
    if (!decoded) {
        return std::nullopt;
    }
    VrlxRecard record;
    record.addr = static_cast<std::uint32_t>(*addr);
    record.length = static_cast<std::uint32_t>(*length);
    record.encryptId = static_cast<std::int8_t>(*encryptId);
    record.index = index;
    if (record.encryptId == 0) {
        record.data = std::move(*decoded);
        return record;
    }
    if (!settings) {
        return std::nullopt;
    }
    auto plaintext =
        CryptoUtils::aes256CbcDecrypt(*decoded, settings->recordKeyBytes(), settings->recordIvBytes());
    if (!plaintext) {
        return std::nullopt;
    }
    auto bytes = bytesFromHexText(*plaintext, record.length);
    OPENSSL_cleanse(plaintext->data(), plaintext->size());
    if (!bytes) {
        return std::nullopt;
    }
    record.data = std::move(*bytes);
    return record;
}

} // namespace NvKit
