#pragma once

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QJsonObject>
#include <cstdint>
#include <optional>

namespace NvKit {

struct InstallationSettings;

// One record of a ROM image file: the bytes to write at a flash address. `data` always holds the plain
// bytes; an encrypted record is decrypted in memory when it is built and never written anywhere.
class VrlxRecard {
public:
    std::uint32_t addr = 0;
    std::uint32_t length = 0;
    std::int8_t encryptId = 0;
    Plinthkit::Bytes data;
    int index = 0;

    // From one record object: "addr" and "len" (0..4294967295), "encryptid" (-128..127) and "data" (Base64;
    // characters outside the alphabet are skipped). encryptid 0: the decoded bytes, whatever "len" says.
    // Otherwise the decoded bytes are AES-256-CBC ciphertext (record key and vector of the installation
    // settings given; without them encrypted records are refused) of hexadecimal text whose first
    // 2 x len characters give the len bytes. None for anything that does not fit.
    static std::optional<VrlxRecard> fromRaw(const QJsonObject& rawData, int index,
                                             const std::optional<InstallationSettings>& settings);

    friend bool operator==(const VrlxRecard&, const VrlxRecard&) = default;
};

} // namespace NvKit
