// A ROM image file comes out of a package: any bytes must give an image or a refusal, and the streaming
// reader must agree with the platform's own JSON reader on the same bytes. The oracle reads the text into
// Qt's document and takes the image from it member by member: both refuse the same texts as no JSON object,
// and where one gives an image the other gives the same one.
#include "NvKit/Source/Model/RomFile/JsonNumber.h"
#include "NvKit/Source/Model/RomFile/RomImageReader.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

namespace {

using NvKit::VrlxRecard;

struct Image {
    std::uint32_t startAddr = 0;
    std::uint32_t len = 0;
    std::vector<VrlxRecard> records;
    friend bool operator==(const Image&, const Image&) = default;
};

template <typename T> std::optional<T> member(const QJsonObject& object, const char* key) {
    const auto value = NvKit::jsonInteger(object.value(QLatin1String(key)), std::numeric_limits<T>::min(),
                                          std::numeric_limits<T>::max());
    return value ? std::optional<T>(static_cast<T>(*value)) : std::nullopt;
}

std::optional<Image> oracle(const QJsonObject& rom,
                            const std::optional<NvKit::InstallationSettings>& settings) {
    const auto startAddr = member<std::uint32_t>(rom, "start_addr");
    const auto len = member<std::uint32_t>(rom, "len");
    if (!startAddr || !len || !rom.value(QLatin1String("datas")).isArray()) {
        return std::nullopt;
    }
    Image image{*startAddr, *len, {}};
    const QJsonArray datas = rom.value(QLatin1String("datas")).toArray();
    for (qsizetype i = 0; i < datas.size(); ++i) {
        const QJsonObject raw = datas[i].toObject();
        const auto addr = member<std::uint32_t>(raw, "addr");
        const auto length = member<std::uint32_t>(raw, "len");
        const auto encryptId = member<std::int8_t>(raw, "encryptid");
        const QJsonValue text = raw.value(QLatin1String("data"));
        if (!datas[i].isObject() || !addr || !length || !encryptId || !text.isString()) {
            return std::nullopt;
        }
        QByteArray base64;
        for (const QChar c : text.toString()) {
            if (c.unicode() < 0x80 && VrlxRecard::isBase64Character(static_cast<char>(c.unicode()))) {
                base64.append(static_cast<char>(c.unicode()));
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

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
    const auto* refusal = std::get_if<NvKit::RomImageReader::Refusal>(&read);
    if (isObject != (refusal == nullptr || *refusal != NvKit::RomImageReader::Refusal::notAnObject)) {
        std::abort();
    }
    const auto expected = isObject ? oracle(document.object(), settings) : std::nullopt;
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
