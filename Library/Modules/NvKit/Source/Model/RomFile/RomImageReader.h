#pragma once

// Reads a ROM image file of a package, a JSON object:
//
// | key                 | JSON type                | meaning                                             |
// |---------------------|--------------------------|-----------------------------------------------------|
// | "start_addr"        | integer, 0 to 4294967295 | the image's start address                           |
// | "len"               | integer, 0 to 4294967295 | the image's length in bytes                         |
// | "datas"             | list of objects          | the records, in flashing order                      |
// | "datas" / "addr"    | integer, 0 to 4294967295 | the record's flash address                          |
// | "datas" / "len"     | integer, 0 to 4294967295 | the record's length in bytes                        |
// | "datas" / "encryptid" | integer, -128 to 127   | 0: plain record; any other value: encrypted record  |
// | "datas" / "data"    | text                     | Base64 of the record's bytes or of its ciphertext   |
//
// An integer is any JSON number without a fraction (2, 2.0 and 2e0 alike). Other members, at any level,
// are read and left aside. A record's bytes come from VrlxRecard::plainData.
//
// The file is read as a stream, a chunk at a time, by the JSON library's event reader; each record goes
// straight into the image's compact record list: reading holds the image's bytes, a few words per record
// and the string being read, never the file, a document of it or an allocation per record. The text must
// be standard JSON: raw control characters inside strings, escapes JSON does not define, half a surrogate
// pair alone, numbers such as "1." or ".5", and a NUL byte anywhere are refused; a leading UTF-8
// byte-order mark is skipped, a later member of the same name takes the place of an earlier one, text must
// be valid UTF-8, and nesting ends at 1024 levels. A file that is no JSON object is refused as such even
// when an earlier part of it did not fit the table: the whole file is read before the image is judged.

#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"

#include <optional>
#include <variant>

class QIODevice;

namespace NvKit {

struct InstallationSettings;

class RomImageReader {
public:
    RomImageReader() = delete;

    enum class Refusal {
        notAnObject, // unreadable, not JSON, or a JSON text whose top level is no object
        notAnImage,  // a JSON object that does not describe an image as the table says
    };

    // The image in `file`, open for reading, from where it stands to its end. Encrypted records are read with
    // the installation settings given (without them, an image with one is not an image).
    static std::variant<VrlxRomWrap, Refusal> read(QIODevice& file,
                                                   const std::optional<InstallationSettings>& settings);
};

} // namespace NvKit
