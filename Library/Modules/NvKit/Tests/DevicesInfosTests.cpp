/*
 * Tests DevicesInfos, which loads a JSON file holding an "infors" array of per-model objects and
 * looks entries up by model id, along with static readers that turn one field into a typed value
 * or nullopt. load reports a failure through an error string that names the file. shared() keeps
 * one loaded instance from the main bundle, ends the program if that file is broken, and can be
 * replaced for a scope. The tests write their JSON into a temporary folder through writeFile and
 * read it back through table.
 */
#include "DeathTestFolder.h"
#include "NvKit/Source/Model/Device/DevicesInfos.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace NvKit;

namespace {

// "DevicesInfos.json" in a QTemporaryDir or a TestSupport::DeathTestFolder.
template <typename Folder> std::filesystem::path writeFile(const Folder& dir, const QByteArray& contents) {
    // Every call uses the same file name and truncates the file, so the loop in
    // BrokenFilesAreRefusedNamingTheFile reuses one file.
    const QString path = dir.path() + QStringLiteral("/DevicesInfos.json");
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path.toStdString();
}

DevicesInfos table(const QByteArray& json) {
    QTemporaryDir dir;
    // The folder is removed when table returns, so load must have read the file by then.
    auto loaded = DevicesInfos::load(writeFile(dir, json));
    EXPECT_TRUE(loaded.has_value()) << json.toStdString();
    return *loaded;
}

QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

TEST(DevicesInfos, BrokenFilesAreRefusedNamingTheFile) {
    QTemporaryDir dir;
    // An unfinished array, a top-level array in place of an object, and an empty file; each error
    // must carry the full path.
    for (const QByteArray& contents : {QByteArray("{\"infors\": ["), QByteArray("[1, 2]"), QByteArray("")}) {
        QString error;
        EXPECT_FALSE(DevicesInfos::load(writeFile(dir, contents), &error).has_value());
        EXPECT_TRUE(error.contains(dir.filePath("DevicesInfos.json"))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(DevicesInfos::load(dir.filePath("nothing.json").toStdString(), &error).has_value());
    EXPECT_TRUE(error.contains("nothing.json"));
}

TEST(DevicesInfos, TheFirstEntryWithTheNumberIsTaken) {
    // Entries that are not objects, or whose id is a string or a fraction, are passed over. Of the
    // two entries for 54, the first wins.
    const DevicesInfos infos = table(R"({"infors": [7, {"model_id": "54", "series": "text id"},
        {"model_id": 54.5, "series": "fraction"}, {"model_id": 54, "series": "first"},
        {"model_id": 54, "series": "second"}]})");
    ASSERT_TRUE(infos.entry(54).has_value());
    EXPECT_EQ(infos.entry(54)->value("series").toString(), "first");
    EXPECT_FALSE(infos.entry(55).has_value());
    // An object in place of the "infors" array, or no such key, still loads but yields no entries.
    EXPECT_FALSE(table(R"({"infors": {"model_id": 54}})").entry(54).has_value());
    EXPECT_FALSE(table(R"({})").entry(54).has_value());
}

TEST(DevicesInfos, ValuesOfAnotherTypeOrRangeCountAsAbsent) {
    const QJsonObject e = object(R"({"w": 128, "frac": 12.5, "big": 4294967296, "neg": -1, "text": "128",
        "yes": true, "one": 1, "list": [0.5, 1], "mixed": [0.5, "1"], "s": "Lumen"})");
    // The given bounds decide: 4294967296 is one above UINT32_MAX, and -1 passes only with a
    // signed range. Numbers written as text do not count, nor does 1 as a boolean, and a list is
    // refused whole if any element is not a number.
    EXPECT_EQ(DevicesInfos::integer(e, "w", 0, UINT32_MAX), 128);
    EXPECT_EQ(DevicesInfos::integer(e, "frac", 0, UINT32_MAX), std::nullopt);
    EXPECT_EQ(DevicesInfos::integer(e, "big", 0, UINT32_MAX), std::nullopt);
    EXPECT_EQ(DevicesInfos::integer(e, "neg", 0, UINT32_MAX), std::nullopt);
    EXPECT_EQ(DevicesInfos::integer(e, "neg", INT32_MIN, INT32_MAX), -1);
    EXPECT_EQ(DevicesInfos::integer(e, "text", 0, UINT32_MAX), std::nullopt);
    EXPECT_EQ(DevicesInfos::integer(e, "missing", 0, UINT32_MAX), std::nullopt);
    EXPECT_EQ(DevicesInfos::boolean(e, "yes"), true);
    EXPECT_EQ(DevicesInfos::boolean(e, "one"), std::nullopt);
    EXPECT_EQ(DevicesInfos::numbers(e, "list"), (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(DevicesInfos::numbers(e, "mixed"), std::nullopt);
    EXPECT_EQ(DevicesInfos::text(e, "s"), "Lumen");
    EXPECT_EQ(DevicesInfos::text(e, "w"), std::nullopt);
}

TEST(DevicesInfos, AddressesAreHexadecimalDigitsOfAtMost32Bits) {
    // Only hexadecimal digits in either case are read, with no prefix, sign or space. Leading
    // zeros are allowed while the value fits 32 bits, so the 13 digits pass, but 100000000, one
    // above 0xFFFFFFFF, does not.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"1F000", 0x1F000},        {"0803f800", 0x0803F800},    {"00000FFFFFFFF", 0xFFFFFFFF},
        {"0x1F000", std::nullopt}, {"100000000", std::nullopt}, {"", std::nullopt},
        {"+1F", std::nullopt},     {"1F 00", std::nullopt},     {"١٢", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DevicesInfos::hexAddress(QJsonObject{{"a", QString::fromUtf8(text)}}, "a"), expected)
            << text;
    // A JSON number is refused even though its value would fit.
    EXPECT_EQ(DevicesInfos::hexAddress(QJsonObject{{"a", 0x1F000}}, "a"), std::nullopt);
}

TEST(DevicesInfosDeathTest, ABrokenShippedFileEndsTheProgramNamingIt) {
    // The threadsafe style runs the statement in a newly started copy of the test binary, so
    // shared() there has not loaded a file before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TestSupport::DeathTestFolder dir;
    // While `broken` lives, the main bundle points at the folder with the unparsable file. The
    // child must exit with EXIT_FAILURE, and its output must name the file.
    EXPECT_EXIT(
        {
            writeFile(dir, "not json");
            const auto broken = PathUtils::mainBundleOverride().overrideWith(dir.path().toStdString());
            DevicesInfos::shared();
        },
        testing::ExitedWithCode(EXIT_FAILURE), "DevicesInfos.json");
}

TEST(DevicesInfos, TheShippedFileDescribesTheTestModels) {
    const auto infos = DevicesInfos::shared();
    EXPECT_TRUE(infos->entry(54).has_value());
    EXPECT_TRUE(infos->entry(136).has_value());
    {
        // While `empty` lives, shared() returns the replacement with no entries; once it is gone,
        // shared() returns the same object as before.
        const auto empty = DevicesInfos::replacement().overrideWith(
            std::make_shared<DevicesInfos>(DevicesInfos::fromObject({})));
        EXPECT_FALSE(DevicesInfos::shared()->entry(54).has_value());
    }
    EXPECT_EQ(DevicesInfos::shared(), infos);
}

} // namespace
