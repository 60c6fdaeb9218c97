/*
 * Tests how ROM records are parsed from a JSON image file, and how a raw external-flash image is
 * cut into records. The RecordTest fixture builds record objects and encrypts hex text under the
 * fixture's record key and IV with AES-256-CBC, then base64. It passes the serialised JSON to
 * RomImageReader::read through an in-memory QBuffer, with installation settings holding that key.
 * fromRaw places one record behind plain empty ones, so its position, and therefore its index, can
 * be chosen. Plain records keep base64-decoded bytes, encrypted ones decrypt to hex text decoded
 * to len bytes, and one bad record refuses the whole image.
 */
#include "NvKit/Source/Model/RomFile/RomImageReader.h"
#include "NvKit/Source/Model/RomFile/VrlxBinWrap.h"
#include "NvKit/Source/Model/RomFile/VrlxRomWrap.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "RomFixtures.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace NvKit;
using namespace NvKitTest;

namespace {

class RecordTest : public RomFileTest {
protected:
    // The result is the form an encrypted record's data field carries: AES-256-CBC ciphertext
    // under the fixture's key and IV, base64-encoded as Latin-1 text.
    QString encrypted(std::string_view plaintext) const {
        const Bytes cipher =
            CryptoUtils::aes256CbcEncrypt(asBytes(plaintext), asBytes(recordKey), asBytes(recordIv));
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(cipher.data()), static_cast<qsizetype>(cipher.size()))
                .toBase64());
    }

    // Fields are doubles because JSON numbers are, which lets the range tests pass values such as
    // 1.5 and 2^32 through this same builder.
    static QJsonObject record(QJsonValue data, double len, double encryptId = 0, double addr = 0x08000000) {
        return QJsonObject{{"addr", addr}, {"len", len}, {"encryptid", encryptId}, {"data", data}};
    }

    // The installation settings of the test key, handed to the parsers.
    static std::optional<InstallationSettings> installation() {
        return InstallationSettings{recordKey, recordIv, "TESTTAG"};
    }
    // What the reader makes of a ROM image file of this text.
    static std::variant<VrlxRomWrap, RomImageReader::Refusal>
    readImage(QByteArray text, const std::optional<InstallationSettings>& settings = installation()) {
        // The buffer reads the local `text`, which outlives the read.
        QBuffer file(&text);
        file.open(QIODevice::ReadOnly);
        return RomImageReader::read(file, settings);
    }
    static std::optional<VrlxRomWrap>
    fromJson(const QJsonObject& rom, const std::optional<InstallationSettings>& settings = installation()) {
        // Any refusal is flattened to nullopt; the tests only check whether an image came out.
        auto read = readImage(QJsonDocument(rom).toJson(), settings);
        if (auto* image = std::get_if<VrlxRomWrap>(&read)) {
            return std::move(*image);
        }
        return std::nullopt;
    }
    // One record object as the record at position `index` of an image (behind plain ones).
    static std::optional<VrlxRecard>
    fromRaw(const QJsonObject& raw, int index,
            const std::optional<InstallationSettings>& settings = installation()) {
        // Padding records have empty data and len 0, which plain decoding accepts. The image
        // header is likewise minimal, so only the record under test can cause a refusal.
        QJsonArray datas;
        for (int i = 0; i < index; ++i) {
            datas.append(record("", 0));
        }
        datas.append(raw);
        const auto image = fromJson(QJsonObject{{"start_addr", 0}, {"len", 0}, {"datas", datas}}, settings);
        if (!image) {
            return std::nullopt;
        }
        return image->datas[static_cast<std::size_t>(index)].copy();
    }
};

TEST_F(RecordTest, PlainRecordsKeepTheDecodedBytesWhateverTheLength) {
    const std::pair<const char*, Bytes> table[] = {
        {"AAEC", {0x00, 0x01, 0x02}},
        {"AA\nE C", {0x00, 0x01, 0x02}}, // characters outside the alphabet are skipped
        {"AAECAw==", {0x00, 0x01, 0x02, 0x03}},
        {"", {}},
    };
    for (const auto& [text, bytes] : table) {
        const auto made = fromRaw(record(QString::fromLatin1(text), 5), 3);
        ASSERT_TRUE(made) << text;
        EXPECT_EQ(made->data, bytes) << text;
        // len stays 5 whatever the decoded size, so a plain record's data is not checked against
        // its len.
        EXPECT_EQ(made->length, 5u);
        EXPECT_EQ(made->addr, 0x08000000u);
        EXPECT_EQ(made->index, 3);
        EXPECT_EQ(made->encryptId, 0);
    }
    // Refused: three characters with no padding, a single character before padding, and data after
    // padding.
    for (const char* undecodable : {"AAE", "A===", "AA=A"}) {
        EXPECT_FALSE(fromRaw(record(QString::fromLatin1(undecodable), 5), 0)) << undecodable;
    }
}

TEST_F(RecordTest, EncryptedRecordsDecodeTheirHexTextToLenBytes) {
    // "0A1b2C" decodes in either case. With len 2 only its first four digits are used, giving 0x0A
    // 0x1B. A negative encryptid still marks the record as encrypted.
    const auto made = fromRaw(record(encrypted("0A1b2C"), 2, -3), 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->data, (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(made->encryptId, -3);

    const std::pair<QString, double> refused[] = {
        {encrypted("0A1b2C"), 4}, // text shorter than 2 x len
        {encrypted("0G"), 1},     // not hexadecimal
        {encrypted("\xff\xfe"
                   "00"),
         1},                                             // not UTF-8
        {QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="), 1}, // not a ciphertext under the key
        {QStringLiteral("AAEC"), 1},                     // shorter than one block
    };
    // encryptid 1 marks each as encrypted, so each failure comes from the decrypt-and-decode path.
    for (const auto& [data, len] : refused) {
        EXPECT_FALSE(fromRaw(record(data, len, 1), 0)) << data.toStdString();
    }

    // Without installation settings no encrypted record can be read.
    EXPECT_FALSE(fromRaw(record(encrypted("0A1b2C"), 2, 1), 0, std::nullopt));
    // A plain record needs no key, so the same call without settings succeeds with encryptid 0.
    EXPECT_TRUE(fromRaw(record(QStringLiteral("AAEC"), 2, 0), 0, std::nullopt));
}

TEST_F(RecordTest, FieldsOutsideTheirRangesAreRefused) {
    // Refused in turn: addr below 0, at 2^32 and fractional; a negative len; encryptid at 128 and
    // −129; data that is a number; encryptid missing; addr given as a string.
    const QJsonObject table[] = {
        record("AAEC", 1, 0, -1),
        record("AAEC", 1, 0, 4294967296.0),
        record("AAEC", 1, 0, 1.5),
        record("AAEC", -1),
        record("AAEC", 1, 128),
        record("AAEC", 1, -129),
        record(3, 1),
        QJsonObject{{"addr", 0}, {"len", 1}, {"data", "AAEC"}},
        QJsonObject{{"addr", "0"}, {"len", 1}, {"encryptid", 0}, {"data", "AAEC"}},
    };
    for (const QJsonObject& raw : table) {
        EXPECT_FALSE(fromRaw(raw, 0)) << QJsonDocument(raw).toJson().toStdString();
    }
    // The 32-bit maximum, 4294967295, is accepted for both addr and len, even with only three
    // bytes of data.
    const auto widest = fromRaw(record("AAEC", 4294967295.0, 0, 4294967295.0), 0);
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->addr, 4294967295u);
    EXPECT_EQ(widest->length, 4294967295u);
    for (const double id : {-128.0, 127.0}) {
        // Encrypted "ff" with len 1 decodes to the single byte 0xFF at both ends of the encryptid
        // range, −128 and 127.
        const auto made = fromRaw(record(encrypted("ff"), 1, id), 0);
        ASSERT_TRUE(made) << id;
        EXPECT_EQ(made->encryptId, static_cast<std::int8_t>(id));
        EXPECT_EQ(made->data, Bytes{0xFF});
    }
}

TEST_F(RecordTest, AnImageFileIsRefusedWholeForOneBadRecord) {
    // Two valid records at 0x100 and 0x200, the second encrypted. Its index is its position, 1.
    QJsonArray datas{record("AAEC", 3, 0, 0x100), record(encrypted("0A1b2C"), 2, 1, 0x200)};
    QJsonObject rom{{"start_addr", 0x08000000}, {"len", 5}, {"datas", datas}};
    const auto image = fromJson(rom);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->startAddr, 0x08000000u);
    EXPECT_EQ(image->len, 5u);
    ASSERT_EQ(image->datas.size(), 2u);
    EXPECT_EQ(image->datas[0].addr, 0x100u);
    EXPECT_EQ(image->datas[1].copy().data, (Bytes{0x0A, 0x1B}));
    EXPECT_EQ(image->datas[1].index, 1);

    // The third record asks for 4 bytes from only 3 bytes of hex. That one failure refuses the
    // whole image, not just the record.
    datas.append(record(encrypted("0A1b2C"), 4, 1));
    rom["datas"] = datas;
    EXPECT_FALSE(fromJson(rom));

    for (const char* key : {"start_addr", "len", "datas"}) {
        // The complete object is checked as accepted first, so the refusal after removing one key
        // comes from that key alone.
        QJsonObject missing{{"start_addr", 0}, {"len", 0}, {"datas", QJsonArray{}}};
        EXPECT_TRUE(fromJson(missing));
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(fromJson(missing)) << key;
    }
    // An entry in datas that is not an object refuses the image.
    EXPECT_FALSE(fromJson(QJsonObject{{"start_addr", 0}, {"len", 0}, {"datas", QJsonArray{1}}}));
}

TEST_F(RecordTest, AnExternalFlashImageIsCutIntoRecordsOf52Bytes) {
    // Byte i holds i, so each record's data can be matched to its own slice of the file.
    Bytes image(105);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i);
    }
    writeFile(scratch() / "4.hex", image);
    const auto wrap = VrlxBinWrap::fromFile(scratch() / "4.hex");
    ASSERT_TRUE(wrap);
    EXPECT_EQ(wrap->len, 105u);
    EXPECT_EQ(wrap->startAddr, 0u);
    EXPECT_EQ(wrap->md5, CryptoUtils::md5(image));
    // 105 bytes are cut into 52-byte records: 52 + 52 + 1 at addresses 0, 52 and 104. Each is
    // plain and indexed by its position.
    const std::tuple<std::uint32_t, std::uint32_t> expected[] = {{0, 52}, {52, 52}, {104, 1}};
    ASSERT_EQ(wrap->datas.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto& recordAt = wrap->datas[static_cast<std::size_t>(i)];
        EXPECT_EQ(recordAt.addr, std::get<0>(expected[i]));
        EXPECT_EQ(recordAt.length, std::get<1>(expected[i]));
        EXPECT_EQ(recordAt.index, i);
        EXPECT_EQ(recordAt.encryptId, 0);
        EXPECT_EQ(recordAt.data,
                  Bytes(image.begin() + recordAt.addr, image.begin() + recordAt.addr + recordAt.length));
    }

    // An empty file still gives an image, with len 0, no records and a digest.
    writeFile(scratch() / "empty.hex", Bytes{});
    const auto empty = VrlxBinWrap::fromFile(scratch() / "empty.hex");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->len, 0u);
    EXPECT_TRUE(empty->datas.empty());
    EXPECT_EQ(CryptoUtils::hex(empty->md5), "d41d8cd98f00b204e9800998ecf8427e");

    // A missing file gives no image.
    EXPECT_FALSE(VrlxBinWrap::fromFile(scratch() / "missing.hex"));
}

} // namespace
