#pragma once

// Values that come with the installation rather than with the code: the key and initialisation vector of
// encrypted package records, and the tag of the program-final request. They are read from the settings
// file "installation.json" in the resource folder:
//
//   { "record_key": "<32 printable ASCII characters>",
//     "record_iv": "<16 printable ASCII characters>",
//     "program_final_tag": "<7 printable ASCII characters>" }
//
// The character codes are the bytes used. Members other than these three are ignored.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <filesystem>
#include <optional>
#include <string>

namespace NvKit {

struct InstallationSettings {
    static constexpr const char* fileName = "installation.json";

    std::string recordKey;
    std::string recordIv;
    std::string programFinalTag;

    // Reads and checks the file. On failure `error` (when given) names the file and the faulty key.
    static std::optional<InstallationSettings> load(const std::filesystem::path& file,
                                                    std::string* error = nullptr);
    // Checks the text of a settings file. On failure `error` (when given) says what is wrong with it.
    static std::optional<InstallationSettings> parse(Plinthkit::ByteView json, std::string* error = nullptr);
    // The settings file of PathUtils::mainBundle().
    static std::optional<InstallationSettings> fromMainBundle(std::string* error = nullptr);

    Plinthkit::ByteView recordKeyBytes() const;
    Plinthkit::ByteView recordIvBytes() const;
};

} // namespace NvKit
