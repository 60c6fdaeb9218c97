#include "NvKit/Source/Model/RomFile/RomImageReader.h"

#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NvKit {

namespace {

// As deep as the platform's JSON reader goes; the top object is level 1.
constexpr int maxDepth = 1024;
constexpr std::size_t chunkSize = 64 * 1024;
// No record takes fewer bytes of the file: {"addr":0,"len":0,"encryptid":0,"data":""} and a comma.
constexpr std::size_t smallestRecordText = 43;
// What a string hands on for a character outside ASCII: the reader looks at ASCII only.
constexpr unsigned notAscii = 0x80;

// The file's bytes, one chunk in memory at a time.
class Input {
public:
    static constexpr int end = -1;

    explicit Input(QIODevice& device)
        : device(device) {}

    int peek() {
        if (at == size && !fill()) {
            return end;
        }
        return static_cast<unsigned char>(chunk[at]);
    }
    int get() {
        const int c = peek();
        if (c != end) {
            ++at;
        }
        return c;
    }
    bool failed() const { return readFailed; }

private:
    bool fill() {
        if (ended) {
            return false;
        }
        const qint64 got = device.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (got <= 0) {
            ended = true;
            readFailed = got < 0;
            return false;
        }
        size = static_cast<std::size_t>(got);
        at = 0;
        return true;
    }

    QIODevice& device;
    std::vector<char> chunk = std::vector<char>(chunkSize);
    std::size_t size = 0;
    std::size_t at = 0;
    bool ended = false;
    bool readFailed = false;
};

// A member's name, as far as it can be one the reader looks for: short, and ASCII.
class Name {
public:
    void add(unsigned unit) {
        if (unit >= notAscii || size == text.size()) {
            plain = false;
            return;
        }
        text[size++] = static_cast<char>(unit);
    }
    bool is(std::string_view name) const { return plain && std::string_view(text.data(), size) == name; }

private:
    std::array<char, 16> text{};
    std::size_t size = 0;
    bool plain = true;
};

// A member wanted as a number: no value when it is missing or of another type.
using NumberMember = std::optional<double>;

template <typename T> std::optional<T> whole(const NumberMember& member) {
    if (!member || !isWholeNumberIn(*member, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) {
        return std::nullopt;
    }
    return static_cast<T>(*member);
}

int hexDigit(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

class Parser {
public:
    Parser(QIODevice& file, const std::optional<InstallationSettings>& settings)
        : input(file)
        , settings(settings) {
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

    std::variant<VrlxRomWrap, RomImageReader::Refusal> run() {
        if (!document()) {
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

private:
    struct RecordMembers {
        NumberMember addr;
        NumberMember length;
        NumberMember encryptId;
        bool dataIsText = false;
    };

    // The syntax.

    bool document() {
        if (input.peek() == 0xEF && !(input.get() == 0xEF && input.get() == 0xBB && input.get() == 0xBF)) {
            return false;
        }
        skipWhitespace();
        if (input.get() != '{' ||
            !object(1, [this](const Name& name, int depth) { return topMember(name, depth); })) {
            return false;
        }
        skipWhitespace();
        return input.peek() == Input::end && !input.failed();
    }

    void skipWhitespace() {
        for (int c = input.peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = input.peek()) {
            input.get();
        }
    }

    // After the "{" of an object at level `depth`: each member's value goes to onMember(name, depth).
    template <typename OnMember> bool object(int depth, OnMember&& onMember) {
        return items(depth, '}', [&] {
            Name name;
            if (input.get() != '"' || !string([&name](unsigned unit) { name.add(unit); })) {
                return false;
            }
            skipWhitespace();
            if (input.get() != ':') {
                return false;
            }
            skipWhitespace();
            return onMember(name, depth);
        });
    }

    // After the "[" of an array at level `depth`: each element goes to onElement(depth).
    template <typename OnElement> bool array(int depth, OnElement&& onElement) {
        return items(depth, ']', [&] { return onElement(depth); });
    }

    // The items of an object or an array, comma between them, up to `closing`; `item` reads one.
    template <typename Item> bool items(int depth, char closing, Item&& item) {
        if (depth > maxDepth) {
            return false;
        }
        skipWhitespace();
        if (input.peek() == closing) {
            input.get();
            return true;
        }
        for (;;) {
            skipWhitespace();
            if (!item()) {
                return false;
            }
            skipWhitespace();
            const int next = input.get();
            if (next == closing) {
                return true;
            }
            if (next != ',') {
                return false;
            }
        }
    }

    // Any value, read through and left aside; `depth` is the level of what holds it.
    bool skipValue(int depth) {
        switch (input.peek()) {
        case '{':
            input.get();
            return object(depth + 1, [this](const Name&, int level) { return skipValue(level); });
        case '[':
            input.get();
            return array(depth + 1, [this](int level) { return skipValue(level); });
        case '"':
            input.get();
            return string([](unsigned) {});
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default: {
            double ignored = 0;
            return number(ignored);
        }
        }
    }

    static bool startsNumber(int c) {
        return c != '{' && c != '[' && c != '"' && c != 't' && c != 'f' && c != 'n';
    }

    bool literal(std::string_view word) {
        return std::all_of(word.begin(), word.end(), [this](char c) { return input.get() == c; });
    }

    // A number, scanned as the platform's reader scans one (a sign, digits, a fraction, an exponent, any part
    // possibly short) and then converted whole: what does not convert is no number.
    bool number(double& value) {
        numberText.clear();
        const auto take = [this] { numberText += static_cast<char>(input.get()); };
        const auto digits = [this, &take] {
            while (input.peek() >= '0' && input.peek() <= '9') {
                take();
            }
        };
        if (input.peek() == '-') {
            take();
        }
        if (input.peek() == '0') {
            take();
        } else {
            digits();
        }
        if (input.peek() == '.') {
            take();
            digits();
        }
        if (input.peek() == 'e' || input.peek() == 'E') {
            take();
            if (input.peek() == '+' || input.peek() == '-') {
                take();
            }
            digits();
        }
        const char* const end = numberText.data() + numberText.size();
        const auto converted = std::from_chars(numberText.data(), end, value);
        return converted.ec == std::errc() && converted.ptr == end;
    }

    // After the opening quote: each character goes to onUnit, an ASCII one as itself (a \u escape as its
    // UTF-16 unit), any other as notAscii or above.
    template <typename OnUnit> bool string(OnUnit&& onUnit) {
        for (;;) {
            const int c = input.get();
            if (c == Input::end) {
                return false;
            }
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (!escape(onUnit)) {
                    return false;
                }
            } else if (c < 0x80) {
                onUnit(static_cast<unsigned>(c));
            } else if (utf8Tail(c)) {
                onUnit(notAscii);
            } else {
                return false;
            }
        }
    }

    // After a backslash: a letter that stands for a control character, \u and four hexadecimal digits for
    // a UTF-16 unit. As in the platform's reader, any other character after it stands for itself.
    template <typename OnUnit> bool escape(OnUnit& onUnit) {
        static constexpr std::array<std::pair<int, unsigned>, 5> controls{
            {{'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}}};
        const int c = input.get();
        if (c == Input::end) {
            return false;
        }
        if (c == 'u') {
            unsigned unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexDigit(input.get());
                if (digit < 0) {
                    return false;
                }
                unit = unit * 16 + static_cast<unsigned>(digit);
            }
            onUnit(unit);
            return true;
        }
        const auto control = std::find_if(controls.begin(), controls.end(),
                                          [c](const auto& escaped) { return escaped.first == c; });
        onUnit(control != controls.end() ? control->second : static_cast<unsigned>(c));
        return true;
    }

    // The rest of a UTF-8 sequence that began with `lead`: whether it is a well-formed one (no overlong
    // form, no surrogate, nothing past U+10FFFF).
    bool utf8Tail(int lead) {
        int count = 0;
        int low = 0x80;
        int high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1;
        } else if (lead == 0xE0) {
            count = 2;
            low = 0xA0;
        } else if (lead == 0xED) {
            count = 2;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            count = 2;
        } else if (lead == 0xF0) {
            count = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            count = 3;
        } else if (lead == 0xF4) {
            count = 3;
            high = 0x8F;
        } else {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const int c = input.get();
            if (c < low || c > high) {
                return false;
            }
            low = 0x80;
            high = 0xBF;
        }
        return true;
    }

    // The image's members.

    bool topMember(const Name& name, int depth) {
        if (name.is("start_addr")) {
            return numberMember(startAddr, depth);
        }
        if (name.is("len")) {
            return numberMember(len, depth);
        }
        if (name.is("datas")) {
            return datas(depth);
        }
        return skipValue(depth);
    }

    bool numberMember(NumberMember& member, int depth) {
        member.reset();
        if (!startsNumber(input.peek())) {
            return skipValue(depth);
        }
        double value = 0;
        if (!number(value)) {
            return false;
        }
        member = value;
        return true;
    }

    // A later "datas" takes the place of an earlier one.
    bool datas(int depth) {
        image.datas.clear();
        recordsFit = true;
        datasIsList = input.peek() == '[';
        if (!datasIsList) {
            return skipValue(depth);
        }
        input.get();
        return array(depth + 1, [this](int level) {
            if (input.peek() != '{') {
                recordsFit = false;
                return skipValue(level);
            }
            input.get();
            return record(level + 1);
        });
    }

    // After the "{" of a record. Once one record does not fit, the others are only read through.
    bool record(int depth) {
        const bool wanted = recordsFit;
        RecordMembers members;
        if (!object(depth, [&](const Name& name, int level) {
                return recordMember(members, name, level, wanted);
            })) {
            return false;
        }
        if (wanted) {
            recordsFit = addRecord(members);
        }
        return true;
    }

    bool recordMember(RecordMembers& members, const Name& name, int depth, bool wanted) {
        if (name.is("addr")) {
            return numberMember(members.addr, depth);
        }
        if (name.is("len")) {
            return numberMember(members.length, depth);
        }
        if (name.is("encryptid")) {
            return numberMember(members.encryptId, depth);
        }
        if (!name.is("data")) {
            return skipValue(depth);
        }
        base64.resize(0);
        members.dataIsText = input.peek() == '"';
        if (!members.dataIsText) {
            return skipValue(depth);
        }
        input.get();
        if (!wanted) {
            return string([](unsigned) {});
        }
        // Characters outside the Base64 alphabet are skipped.
        return string([this](unsigned unit) {
            if (unit < notAscii && VrlxRecard::isBase64Character(static_cast<char>(unit))) {
                base64.append(static_cast<char>(unit));
            }
        });
    }

    bool addRecord(const RecordMembers& members) {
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

    Input input;
    const std::optional<InstallationSettings>& settings;
    NumberMember startAddr;
    NumberMember len;
    bool datasIsList = false;
    bool recordsFit = true;
    VrlxRomWrap image;
    // The Base64 characters of the record being read, and the text of the number being read.
    QByteArray base64;
    std::string numberText;
};

} // namespace

std::variant<VrlxRomWrap, RomImageReader::Refusal>
RomImageReader::read(QIODevice& file, const std::optional<InstallationSettings>& settings) {
    return Parser(file, settings).run();
}

} // namespace NvKit
