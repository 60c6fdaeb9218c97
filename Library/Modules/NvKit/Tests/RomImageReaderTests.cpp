// The ROM image file read as a stream: what it takes and refuses as JSON, checked against the platform's
// own JSON reader on the same text where that reader keeps to standard JSON, and an image read across many
// chunks giving every record.
#include "NvKit/Source/Model/RomFile/RomImageReader.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "NvKit/Tests/HidDevice/FirmwarePackage.h"

#include <QBuffer>
#include <QJsonDocument>
#include <algorithm>
#include <gtest/gtest.h>

using namespace NvKit;
using Plinthkit::Bytes;

namespace {

using Refusal = RomImageReader::Refusal;

// Built from the same record key, IV and tag that the package fixture writes with, so records the
// fixture encrypts read back as their plain bytes; every read in this file is given it.
const std::optional<InstallationSettings> installation{InstallationSettings{
    Testing::FirmwarePackage::recordKey, Testing::FirmwarePackage::recordIv, Testing::FirmwarePackage::tag}};

// Bytes that come as from a pipe: no size known beforehand.
class Stream : public QIODevice {
public:
    explicit Stream(QByteArray bytes)
        : bytes(std::move(bytes)) {}
    // Being sequential, the device reports no size and cannot seek, so the reader has to take the
    // bytes in order as they come.
    bool isSequential() const override { return true; }

protected:
    // Copies at most maxSize bytes from the read position; once the position reaches the end the
    // count is 0, which QIODevice takes as the end of the data. For example, with 10 bytes, the
    // position at 8 and maxSize 4, two bytes are copied and the next call returns 0.
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min<qint64>(maxSize, bytes.size() - at);
        std::copy_n(bytes.constData() + at, count, data);
        at += count;
        return count;
    }
    // Returns the QIODevice error value; the device is only ever opened for reading.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes;
    qint64 at = 0;
};

// Feeds the same bytes either through a QBuffer (size known, seekable) or through Stream, so one
// case can be checked both ways. The QBuffer points at the by-value parameter, which lives until
// the read has returned.
std::variant<VrlxRomWrap, Refusal> readText(QByteArray text, bool sequential = false) {
    std::unique_ptr<QIODevice> file;
    if (sequential) {
        file = std::make_unique<Stream>(text);
    } else {
        file = std::make_unique<QBuffer>(&text);
    }
    // The device must be open before RomImageReader::read gets it.
    file->open(QIODevice::ReadOnly);
    return RomImageReader::read(*file, installation);
}

// "image 3" (an image of three records), "no image" or "no object".
std::string outcome(const std::variant<VrlxRomWrap, Refusal>& read) {
    // An image is described by its record count. Refusal::notAnImage becomes "no image", and any
    // other refusal becomes "no object".
    if (const auto* image = std::get_if<VrlxRomWrap>(&read)) {
        return "image " + std::to_string(image->datas.size());
    }
    return std::get<Refusal>(read) == Refusal::notAnImage ? "no image" : "no object";
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// One record of three bytes at address 256. "AAEC" is base64 for the bytes 0x00 0x01 0x02, which
// the data test below expects.
const std::string plain = R"({"addr":256,"len":3,"encryptid":0,"data":"AAEC"})";

TEST(RomImageReader, TakesAndRefusesTheTextsThatStandardJsonDoes) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
        bool platformTakes = false; // a leniency of the platform's reader that standard JSON does not share
    };
    // The note comes first and the rest is a valid empty image, so only the note's text decides
    // the outcome.
    const auto withNote = [](const std::string& note) {
        return R"({"note":)" + note + R"(,"start_addr":0,"len":0,"datas":[]})";
    };
    const std::vector<Case> cases = {
        {"the members in any order", R"({"datas":[)" + plain + R"(],"len":3,"start_addr":0})", "image 1"},
        {"space everywhere, after a byte-order mark",
         "\xEF\xBB\xBF \r\n\t{ \"start_addr\" : 0 , \"len\" : 3 , \"datas\" : [ " + plain + " ] } \n",
         "image 1"},
        {"other members of every kind, nested",
         std::string(
             R"({"note":{"a":[1,-2.5e3,true,false,null,"x",{}],"b":[]},"start_addr":0,"len":0,"datas":[)") +
             R"({"tag":[[["deep"]]],"addr":1,"len":1,"encryptid":0,"data":"AA=="}]})",
         "image 1"},
        {"a later member takes the place of an earlier one",
         R"({"len":"x","start_addr":0,"datas":[{"x":1}],"len":3,"datas":[)" + plain + "," + plain + "]}",
         "image 2"},
        {"a later datas that is no list", R"({"start_addr":0,"len":0,"datas":[],"datas":5})", "no image"},
        {"numbers written with a fraction or an exponent",
         R"({"start_addr":1.342177280e8,"len":3.0,"datas":[{"addr":2E2,"len":3,"encryptid":-0,"data":"AAEC"}]})",
         "image 1"},
        {"a length with a fraction", R"({"start_addr":0,"len":1.5,"datas":[]})", "no image"},
        {"a record that is no object", R"({"start_addr":0,"len":0,"datas":[)" + plain + ",[]]}", "no image"},
        {"records that are no list", R"({"start_addr":0,"len":0,"datas":{}})", "no image"},
        {"1024 levels of nesting",
         R"({"start_addr":0,"len":0,"datas":[],"x":)" + repeated("[", 1023) + repeated("]", 1023) + "}",
         "image 0"},
        {"1025 levels of nesting",
         R"({"start_addr":0,"len":0,"datas":[],"x":)" + repeated("[", 1024) + repeated("]", 1024) + "}",
         "no object"},
        {"a record that does not fit, and then no JSON",
         R"({"start_addr":0,"len":0,"datas":[{"addr":-1,"len":0,"encryptid":0,"data":""}]} x)", "no object"},
        {"nothing at all", "", "no object"},
        {"a list at the top", "[]", "no object"},
        {"a number at the top", "5", "no object"},
        {"a comma before the end", R"({"start_addr":0,"len":0,"datas":[],})", "no object"},
        {"a second object after the first", R"({"start_addr":0,"len":0,"datas":[]}{})", "no object"},
        {"a NUL byte after the object, then more",
         std::string(R"({"start_addr":0,"len":0,"datas":[]})") + '\0' + "{}", "no object"},
        {"a number with a leading zero", R"({"start_addr":01,"len":0,"datas":[]})", "no object"},
        {"a number too large for a double", R"({"start_addr":1e400,"len":0,"datas":[]})", "no object"},
        {"a text that is no UTF-8", "{\"note\":\"\xC3\x28\",\"start_addr\":0,\"len\":0,\"datas\":[]}",
         "no object"},
        {"an escape that is not hexadecimal", R"({"note":"\u00zz","start_addr":0,"len":0,"datas":[]})",
         "no object"},
        {"a word that is no JSON", R"({"note":tru,"start_addr":0,"len":0,"datas":[]})", "no object"},
        {"a raw control character in a text", withNote("\"a\tb\""), "no object", true},
        {"an escape JSON does not define", withNote(R"("\q")"), "no object", true},
        {"half a surrogate pair alone", withNote(R"("\ud800")"), "no object", true},
        {"a number with nothing after its point", withNote("1."), "no object", true},
        {"a number with nothing before its point", withNote(".5"), "no object", true},
    };
    // Each text is checked twice: against this reader, and against QJsonDocument. The platform
    // must yield an object exactly when this reader yields an image or "no image", except for the
    // cases marked platformTakes, where only the platform takes the text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = QByteArray::fromStdString(c.text);
        EXPECT_EQ(outcome(readText(text)), c.expected);
        QJsonParseError error{};
        const bool qtObject = QJsonDocument::fromJson(text, &error).isObject();
        EXPECT_EQ(qtObject, c.platformTakes || c.expected != "no object")
            << "the platform's reader takes it otherwise";
    }
}

TEST(RomImageReader, TheDataTextIsReadThroughItsEscapesAndSkipsWhatIsNoBase64) {
    // \u0041 is "A"; escaped control characters and characters outside ASCII are skipped.
    for (const std::string data : {R"(\u0041AEC)", R"(AA\nE\tC)",
                                   "AA\xC3\xA9"
                                   "EC",
                                   R"(A\u00e9AEC)"}) {
        SCOPED_TRACE(data);
        const auto read = readText(QByteArray::fromStdString(
            R"({"start_addr":0,"len":3,"datas":[{"addr":0,"len":3,"encryptid":0,"data":")" + data + "\"}]}"));
        const auto* image = std::get_if<VrlxRomWrap>(&read);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->datas.size(), 1u);
        // copy() gives the record's bytes as owned data, which can then be compared.
        EXPECT_EQ(image->datas[0].copy().data, (Bytes{0x00, 0x01, 0x02}));
    }
}

// The full text must read as two records, so that each shorter prefix fails only for being cut
// short.
TEST(RomImageReader, AnImageFileCutShortIsNoObjectWhereverItEnds) {
    const std::string text = R"({"start_addr":0,"len":6,"datas":[)" + plain + "," + plain + "]}";
    ASSERT_EQ(outcome(readText(QByteArray::fromStdString(text))), "image 2");
    // Every prefix from the empty text up to one byte short is refused as "no object", never as a
    // partial image.
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_EQ(outcome(readText(QByteArray::fromStdString(text.substr(0, length)))), "no object")
            << length;
    }
}

// Many records, plain and encrypted, over many chunks of the file, from a file and from a stream.
TEST(RomImageReader, ALargeImageGivesEveryRecordInOrder) {
    // There are 5000 records, 64 addresses apart from 0x08000000, with sizes cycling from 1 to 53
    // (i % 53 + 1). Every third record (i % 3 == 0) is marked encrypted.
    std::vector<Testing::ImageRecord> records;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        Bytes data(i % 53 + 1);
        for (std::size_t b = 0; b < data.size(); ++b) {
            // Byte values wrap to 8 bits. For example, record 54 has 2 bytes: 54 * 7 = 378 gives
            // 122, then 123.
            data[b] = static_cast<std::uint8_t>(i * 7 + b);
        }
        records.push_back({0x08000000 + i * 64, std::move(data), i % 3 == 0});
    }
    const QByteArray text = Testing::FirmwarePackage::imageFile(0x08000000, 5000 * 64, records);
    // Requires the text to exceed 4 × 64 KiB = 262144 bytes, so the read has to cover a large
    // input.
    ASSERT_GT(text.size(), 4 * 64 * 1024);
    // Runs the same text through the seekable buffer and through the sequential stream; both must
    // give the same records.
    for (const bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "a stream" : "a file");
        const auto read = readText(text, sequential);
        const auto* image = std::get_if<VrlxRomWrap>(&read);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->startAddr, 0x08000000u);
        EXPECT_EQ(image->len, 5000u * 64);
        ASSERT_EQ(image->datas.size(), records.size());
        std::size_t at = 0;
        // Records must come out in file order: each index equals its position, and the address,
        // length and encryption flag match the one written there.
        for (const VrlxRecordView record : image->datas) {
            ASSERT_EQ(record.index, static_cast<int>(at));
            EXPECT_EQ(record.addr, records[at].addr);
            EXPECT_EQ(record.length, records[at].data.size());
            EXPECT_EQ(record.encryptId, records[at].encrypted ? 1 : 0);
            // Encrypted records are compared with their plain bytes, so this passes only if the
            // reader decrypts them with the installation settings.
            EXPECT_EQ(record.copy().data, records[at].data) << at;
            ++at;
        }
    }
}

} // namespace
