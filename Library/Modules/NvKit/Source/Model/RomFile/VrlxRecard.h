#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace NvKit {

struct InstallationSettings;

// One record of a ROM image file: the bytes to write at a flash address. `data` always holds the plain
// bytes; an encrypted record is decrypted in memory when it is read and never written anywhere.
class VrlxRecard {
public:
    std::uint32_t addr = 0;
    std::uint32_t length = 0;
    std::int8_t encryptId = 0;
    Plinthkit::Bytes data;
    int index = 0;

    // The plain bytes of a record from its "data" text, of which `base64` holds the characters of the
    // Base64 alphabet (the others are skipped). encryptId 0: the decoded bytes, whatever `length` says.
    // Otherwise the decoded bytes are AES-256-CBC ciphertext (record key and vector of the installation
    // settings given; without them encrypted records are refused) of hexadecimal text whose first
    // 2 x length characters give the length bytes. None for anything that does not fit.
    static std::optional<Plinthkit::Bytes> plainData(const QByteArray& base64, std::uint32_t length,
                                                     std::int8_t encryptId,
                                                     const std::optional<InstallationSettings>& settings);

    // Whether `c` is a character of the Base64 alphabet, padding included.
    static bool isBase64Character(char c);

    friend bool operator==(const VrlxRecard&, const VrlxRecard&) = default;
};

// A record as an image keeps it: the same fields, its bytes where the image holds them.
struct VrlxRecordView {
    std::uint32_t addr = 0;
    std::uint32_t length = 0;
    std::int8_t encryptId = 0;
    Plinthkit::ByteView data;
    int index = 0;

    // The record with a copy of its bytes (to travel in an error, say).
    VrlxRecard copy() const {
        return {addr, length, encryptId, Plinthkit::Bytes(data.begin(), data.end()), index};
    }
};

} // namespace NvKit
