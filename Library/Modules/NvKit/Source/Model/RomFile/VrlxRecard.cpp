/*
 * Turns a record's Base64 text into its plain bytes: a strict decode, returned as is for a plain
 * record; for an encrypted one, a decryption with the installation settings' key and vector, then
 * the length bytes read from the hexadecimal plaintext, which is wiped afterwards.
 */
#include "NvKit/Source/Model/RomFile/VrlxRecard.h"

#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "Plinthkit/Source/CommonUtil/Digits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <openssl/crypto.h>

namespace NvKit {

namespace {

using Plinthkit::Bytes;

std::optional<Bytes> decodeBase64(const QByteArray& kept) {
    // The caller has dropped every non-alphabet character, so padded Base64 must come in groups of
    // four: "QUJD" passes, "QUJ" is refused.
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
    // Length 3 needs 6 hexadecimal characters, and the whole text must be valid UTF-8, even beyond
    // those.
    if (!valid || text.size() < needed) {
        return std::nullopt;
    }
    const std::string_view digits(reinterpret_cast<const char*>(text.data()), needed);
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Each pair of characters is read as one base-16 byte; any pair that fromDigits refuses
        // fails the whole record.
        const auto byte = Plinthkit::fromDigits<std::uint8_t>(digits.substr(2 * i, 2), 16);
        if (!byte) {
            return std::nullopt;
        }
        out[i] = *byte;
    }
    return out;
}

} // namespace

bool VrlxRecard::isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

std::optional<Bytes> VrlxRecard::plainData(const QByteArray& base64, std::uint32_t length,
                                           std::int8_t encryptId,
                                           const std::optional<InstallationSettings>& settings) {
    auto decoded = decodeBase64(base64);
    // A failed decode gives none whatever encryptId is; encryptId 0 returns the decoded bytes
    // without checking them against length.
    if (!decoded || encryptId == 0) {
        return decoded;
    }
    if (!settings) {
        return std::nullopt;
    }
    auto plaintext =
        CryptoUtils::aes256CbcDecrypt(*decoded, settings->recordKeyBytes(), settings->recordIvBytes());
    if (!plaintext) {
        return std::nullopt;
    }
    auto bytes = bytesFromHexText(*plaintext, length);
    OPENSSL_cleanse(plaintext->data(), plaintext->size());
    return bytes;
}

} // namespace NvKit
