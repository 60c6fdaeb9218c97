// A ROM image file comes out of a package: any bytes must give an image or a refusal, and the event reader
// must agree with the JSON library's document reader on the same bytes. The oracle reads the text into a
// document (which has no nesting limit, so it counts the levels) and takes the image from it member by
// member: both refuse the same texts as no JSON object, and where one gives an image the other gives the
// same one. Standard JSON only drops leniencies of the platform's own reader: every text taken as an
// object must be one that reader takes as well.
#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Model/RomFile/RomImageReader.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include <QBuffer>
#include <QJsonDocument>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

using nlohmann::json;
using NvKit::VrlxRecard;

struct Image {
    std::uint32_t startAddr = 0;
    std::uint32_t len = 0;
    std::vector<VrlxRecard> records;
    friend bool operator==(const Image&, const Image&) = default;
};

// How many objects and lists deep the document goes.
int depthOf(const json& document) {
    int deepest = 0;
    std::vector<std::pair<const json*, int>> open{{&document, 1}};
    while (!open.empty()) {
        const auto [value, level] = open.back();
        open.pop_back();
        if (value->is_structured()) {
            deepest = std::max(deepest, level);
            for (const json& inner : *value) {
                open.emplace_back(&inner, level + 1);
            }
        }
    }
    return deepest;
}

// The member as a whole number in T's range, read exactly as the document holds it.
template <typename T> std::optional<T> member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    constexpr auto low = std::numeric_limits<T>::min();
    constexpr auto high = std::numeric_limits<T>::max();
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(high) ? std::optional<T>(static_cast<T>(value))
                                                         : std::nullopt;
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        return value >= low && value <= high ? std::optional<T>(static_cast<T>(value)) : std::nullopt;
    }
    const auto value = found->get<double>();
    return NvKit::isWholeNumberIn(value, low, high) ? std::optional<T>(static_cast<T>(value)) : std::nullopt;
}

std::optional<Image> oracle(const json& rom, const std::optional<NvKit::InstallationSettings>& settings) {
    const auto startAddr = member<std::uint32_t>(rom, "start_addr");
    const auto len = member<std::uint32_t>(rom, "len");
    const auto datas = rom.find("datas");
    if (!startAddr || !len || datas == rom.end() || !datas->is_array()) {
        return std::nullopt;
    }
    Image image{*startAddr, *len, {}};
    for (std::size_t i = 0; i < datas->size(); ++i) {
        const json& raw = (*datas)[i];
        if (!raw.is_object()) {
            return std::nullopt;
        }
        const auto addr = member<std::uint32_t>(raw, "addr");
        const auto length = member<std::uint32_t>(raw, "len");
        const auto encryptId = member<std::int8_t>(raw, "encryptid");
        const auto text = raw.find("data");
        if (!addr || !length || !encryptId || text == raw.end() || !text->is_string()) {
            return std::nullopt;
        }
        QByteArray base64;
        for (const char c : text->get_ref<const std::string&>()) {
            if (VrlxRecard::isBase64Character(c)) {
                base64.append(c);
            }
        }
        auto bytes = VrlxRecard::plainData(base64, *length, *encryptId, settings);
        if (!bytes) {
            return std::nullopt;
        }
        image.records.push_back({*addr, *length, *encryptId, std::move(*bytes), static_cast<int>(i)});
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::optional<NvKit::InstallationSettings> settings =
        NvKit::InstallationSettings{"0123456789abcdefghijklmnopqrstuv", "IV-for-the-test!", "TESTTAG"};
    QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer file(&text);
    file.open(QIODevice::ReadOnly);
    const auto read = NvKit::RomImageReader::read(file, settings);

    const json document = json::parse(data, data + size, nullptr, false);
    // The document reader takes a NUL byte for the end of the text; no JSON text holds one.
    const bool hasNul = std::find(data, data + size, 0) != data + size;
    const bool isObject = !hasNul && document.is_object() && depthOf(document) <= 1024;
    const auto* refusal = std::get_if<NvKit::RomImageReader::Refusal>(&read);
    if (isObject != (refusal == nullptr || *refusal != NvKit::RomImageReader::Refusal::notAnObject)) {
        std::abort();
    }
    if (isObject && !QJsonDocument::fromJson(text).isObject()) {
        std::abort();
    }
    const auto expected = isObject ? oracle(document, settings) : std::nullopt;
    const auto* image = std::get_if<NvKit::VrlxRomWrap>(&read);
    if (expected.has_value() != (image != nullptr)) {
        std::abort();
    }
    if (image != nullptr) {
        Image got{image->startAddr, image->len, {}};
        for (const auto record : image->datas) {
            got.records.push_back(record.copy());
        }
        if (got != *expected) {
            std::abort();
        }
    }
    return 0;
}
