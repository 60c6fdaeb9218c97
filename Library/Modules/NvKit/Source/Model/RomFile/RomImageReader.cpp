#include "NvKit/Source/Model/RomFile/RomImageReader.h"

#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <istream>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace NvKit {

namespace {

// As deep as the platform's JSON reader goes; the top object is level 1.
constexpr int maxDepth = 1024;
constexpr std::size_t chunkSize = 64 * 1024;
// No record takes fewer bytes of the file: {"addr":0,"len":0,"encryptid":0,"data":""} and a comma.
constexpr std::size_t smallestRecordText = 43;

// The levels at which the image's members stand: the top object's, the records' list's, a record's.
constexpr int topLevel = 1;
constexpr int datasLevel = 2;
constexpr int recordLevel = 3;

// The file's bytes for the JSON reader, one chunk in memory at a time.
class ChunkBuffer : public std::streambuf {
public:
    explicit ChunkBuffer(QIODevice& device)
        : device(device) {}
    // Whether the file could not be read, or held a NUL byte. No JSON text holds one, but the JSON reader
    // takes it for the end of the text and would pass over whatever follows.
    bool failed() const { return readFailed || sawNul; }

protected:
    int_type underflow() override {
        if (gptr() == egptr()) {
            const qint64 got = ended ? 0 : device.read(chunk.data(), static_cast<qint64>(chunk.size()));
            if (got <= 0) {
                ended = true;
                readFailed = readFailed || got < 0;
                return traits_type::eof();
            }
            const auto end = chunk.begin() + got;
            sawNul = sawNul || std::find(chunk.begin(), end, '\0') != end;
            setg(chunk.data(), chunk.data(), chunk.data() + got);
        }
        return traits_type::to_int_type(*gptr());
    }

private:
    QIODevice& device;
    std::vector<char> chunk = std::vector<char>(chunkSize);
    bool ended = false;
    bool readFailed = false;
    bool sawNul = false;
};

// A member wanted as a number: no value when it is missing or of another type.
using NumberMember = std::optional<double>;

template <typename T> std::optional<T> whole(const NumberMember& member) {
    if (!member || !isWholeNumberIn(*member, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) {
        return std::nullopt;
    }
    return static_cast<T>(*member);
}

// Takes the JSON reader's events and keeps, of the whole text, only what makes the image: the top object's
// three members and each record's four. Each record goes into the image's compact record list as soon as
// it ends; everything else is read through and left aside.
class ImageHandler {
public:
    ImageHandler(QIODevice& file, const std::optional<InstallationSettings>& settings)
        : settings(settings) {
        if (!file.isSequential()) {
            // Room for the most the file can hold, so the record list never moves (and is never held twice)
            // while it fills; room that is not written costs no memory. Base64 gives at most three bytes for
            // four characters. Without the room the list grows as it must.
            const auto fileSize = static_cast<std::size_t>(std::max<qint64>(0, file.size() - file.pos()));
            try {
                image.datas.reserve(fileSize / smallestRecordText + 1, fileSize / 4 * 3 + 3);
            } catch (const std::bad_alloc&) {
            }
        }
    }

    // What the text made, once the reader has been through it (`parsed`: to its end, as JSON).
    std::variant<VrlxRomWrap, RomImageReader::Refusal> result(bool parsed) {
        if (!parsed) {
            return RomImageReader::Refusal::notAnObject;
        }
        const auto start = whole<std::uint32_t>(startAddr);
        const auto length = whole<std::uint32_t>(len);
        if (!start || !length || !datasIsList || !recordsFit) {
            return RomImageReader::Refusal::notAnImage;
        }
        image.startAddr = *start;
        image.len = *length;
        return std::move(image);
    }

    // The reader's events.

    bool null() { return scalar(std::nullopt, nullptr); }
    bool boolean(bool) { return scalar(std::nullopt, nullptr); }
    bool number_integer(nlohmann::json::number_integer_t value) {
        return scalar(static_cast<double>(value), nullptr);
    }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) {
        return scalar(static_cast<double>(value), nullptr);
    }
    bool number_float(nlohmann::json::number_float_t value, const std::string&) {
        return scalar(value, nullptr);
    }
    bool string(std::string& text) { return scalar(std::nullopt, &text); }
    bool binary(nlohmann::json::binary_t&) { return false; } // JSON text has none

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name) {
        if (depth == topLevel) {
            topMember = name == "start_addr" ? Member::startAddr
                        : name == "len"      ? Member::len
                        : name == "datas"    ? Member::datas
                                             : Member::other;
        } else if (inRecord && depth == recordLevel) {
            recordMember = name == "addr"        ? Member::addr
                           : name == "len"       ? Member::len
                           : name == "encryptid" ? Member::encryptId
                           : name == "data"      ? Member::data
                                                 : Member::other;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

private:
    enum class Member { other, startAddr, len, datas, addr, encryptId, data };

    struct RecordMembers {
        NumberMember addr;
        NumberMember length;
        NumberMember encryptId;
        bool dataIsText = false;
    };

    // A value that holds no other, `number` when it is a number and `text` when it is a string.
    bool scalar(NumberMember number, const std::string* text) {
        if (depth == 0) {
            return false; // the top is no object
        }
        if (depth == topLevel) {
            topValue(number);
        } else if (inRecord && depth == recordLevel) {
            recordValue(number, text);
        } else if (inDatas && depth == datasLevel) {
            recordsFit = false; // a record that is no object
        }
        return true;
    }

    bool open(bool isObject) {
        if (depth == 0 && !isObject) {
            return false;
        }
        if (depth == topLevel) {
            if (topMember == Member::datas && !isObject) {
                // A later "datas" takes the place of an earlier one.
                image.datas.clear();
                recordsFit = true;
                datasIsList = true;
                inDatas = true;
            } else {
                topValue(std::nullopt);
            }
        } else if (inDatas && depth == datasLevel) {
            if (isObject) {
                // Once one record does not fit, the others are only read through.
                inRecord = true;
                recordWanted = recordsFit;
                members = {};
            } else {
                recordsFit = false;
            }
        } else if (inRecord && depth == recordLevel) {
            recordValue(std::nullopt, nullptr);
        }
        return ++depth <= maxDepth;
    }

    bool close() {
        --depth;
        if (inRecord && depth == datasLevel) {
            inRecord = false;
            if (recordWanted) {
                recordsFit = addRecord();
            }
        } else if (inDatas && depth == topLevel) {
            inDatas = false;
        }
        return true;
    }

    // A member of the top object that holds no list of records.
    void topValue(NumberMember number) {
        switch (topMember) {
        case Member::startAddr:
            startAddr = number;
            break;
        case Member::len:
            len = number;
            break;
        case Member::datas:
            image.datas.clear();
            recordsFit = true;
            datasIsList = false;
            break;
        default:
            break;
        }
    }

    void recordValue(NumberMember number, const std::string* text) {
        switch (recordMember) {
        case Member::addr:
            members.addr = number;
            break;
        case Member::len:
            members.length = number;
            break;
        case Member::encryptId:
            members.encryptId = number;
            break;
        case Member::data:
            base64.resize(0);
            members.dataIsText = text != nullptr;
            if (text != nullptr && recordWanted) {
                // Characters outside the Base64 alphabet are skipped (those outside ASCII are bytes from
                // 0x80 in UTF-8, and no Base64 character).
                for (const char c : *text) {
                    if (VrlxRecard::isBase64Character(c)) {
                        base64.append(c);
                    }
                }
            }
            break;
        default:
            break;
        }
    }

    bool addRecord() {
        const auto addr = whole<std::uint32_t>(members.addr);
        const auto length = whole<std::uint32_t>(members.length);
        const auto encryptId = whole<std::int8_t>(members.encryptId);
        if (!addr || !length || !encryptId || !members.dataIsText) {
            return false;
        }
        const auto bytes = VrlxRecard::plainData(base64, *length, *encryptId, settings);
        if (!bytes) {
            return false;
        }
        image.datas.append(*addr, *length, *encryptId, *bytes);
        return true;
    }

    const std::optional<InstallationSettings>& settings;
    // How many objects and lists hold the value being read.
    int depth = 0;
    Member topMember = Member::other;
    Member recordMember = Member::other;
    bool inDatas = false;
    bool inRecord = false;
    bool recordWanted = false;
    NumberMember startAddr;
    NumberMember len;
    bool datasIsList = false;
    bool recordsFit = true;
    RecordMembers members;
    VrlxRomWrap image;
    // The Base64 characters of the record being read.
    QByteArray base64;
};

} // namespace

std::variant<VrlxRomWrap, RomImageReader::Refusal>
RomImageReader::read(QIODevice& file, const std::optional<InstallationSettings>& settings) {
    ChunkBuffer buffer(file);
    std::istream stream(&buffer);
    ImageHandler handler(file, settings);
    const bool parsed = nlohmann::json::sax_parse(stream, &handler) && !buffer.failed();
    return handler.result(parsed);
}

} // namespace NvKit
