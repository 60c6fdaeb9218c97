/*
 * Checks where the library puts its working files and how it keeps one copy running: folder paths
 * under the cache folder, numbered picture paths, the ROM scratch folder, temporary names, bundle
 * resources, installation settings, tree copying and the instance lock. The RomFileTest fixture
 * gives the expected folders work(), rom(), bundle() and scratch() and the file helpers.
 * overrideWith swaps a folder the library uses, and its result is held in a local for the rest of
 * the test. Path getters make their folders when called and give nothing when the cache folder
 * cannot be used.
 */
#include "NvKit/Source/Utils/ResourcesUtils/FileUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstallationSettings.h"
#include "NvKit/Source/Utils/ResourcesUtils/InstanceLock.h"
#include "RomFixtures.h"

#include <regex>
#include <unistd.h>

using namespace NvKit;
using namespace NvKitTest;

namespace {

class PathUtilsTest : public RomFileTest {};

// Asking for each path is what makes its folder; the folder checks run after the calls.
TEST_F(PathUtilsTest, FoldersOfTheWorkingTreeAreMadeUnderTheCacheFolder) {
    EXPECT_EQ(PathUtils::workPath(), work());
    EXPECT_EQ(PathUtils::displayPath(), work() / "display");
    EXPECT_EQ(PathUtils::defaultUiRootPath(), work() / "defaultUi");
    EXPECT_EQ(PathUtils::helpDocumentRootPath(), work() / "help");
    for (const char* folder : {"display", "defaultUi", "help"}) {
        EXPECT_TRUE(fs::is_directory(work() / folder)) << folder;
    }
    // A folder that exists already is kept with its contents.
    writeFile(work() / "display" / "01.bmp", bytesOf("picture"));
    EXPECT_EQ(PathUtils::displayPath(), work() / "display");
    EXPECT_TRUE(fs::exists(work() / "display" / "01.bmp"));
}

// A regular file in place of the cache folder leaves nowhere to make folders, so every path here,
// picture paths included, is none.
TEST_F(PathUtilsTest, NoPathWhenTheCacheFolderCannotBeUsed) {
    writeFile(scratch() / "a-file", bytesOf("x"));
    const auto unusable = PathUtils::cachesFolderOverride().overrideWith(scratch() / "a-file");
    EXPECT_EQ(PathUtils::workPath(), std::nullopt);
    EXPECT_EQ(PathUtils::displayPath(), std::nullopt);
    EXPECT_EQ(PathUtils::romTempRootPath(), std::nullopt);
    EXPECT_EQ(PathUtils::binTempPath(), std::nullopt);
    EXPECT_EQ(PathUtils::getImagePath(0), std::nullopt);
}

// Slots count from 0 but names from 01, two digits and wider when needed: 8 gives 09.bmp, 99 gives
// 100.bmp.
TEST_F(PathUtilsTest, PicturePathsNumberSlotsFromOne) {
    EXPECT_EQ(PathUtils::getImagePath(0), work() / "display" / "01.bmp");
    EXPECT_EQ(PathUtils::getImagePath(8), work() / "display" / "09.bmp");
    EXPECT_EQ(PathUtils::getImagePath(99), work() / "display" / "100.bmp");

    // A default picture path is given only when its file exists, under defaultUi in a folder named
    // by the second argument in two digits.
    EXPECT_EQ(PathUtils::getDefaultImagePath(0, 7), std::nullopt);
    writeFile(work() / "defaultUi" / "07" / "01.bmp", bytesOf("picture"));
    EXPECT_EQ(PathUtils::getDefaultImagePath(0, 7), work() / "defaultUi" / "07" / "01.bmp");
    EXPECT_EQ(PathUtils::getDefaultImagePath(1, 7), std::nullopt);
}

// Each call empties the ROM folder: files written after the first call are gone after the second,
// while the folder remains.
TEST_F(PathUtilsTest, EveryReadOfTheRomFolderEmptiesIt) {
    const auto first = PathUtils::romTempRootPath();
    ASSERT_EQ(first, rom());
    writeFile(rom() / "rom" / "2.hex", bytesOf("image"));
    writeFile(rom() / "info.json", bytesOf("{}"));
    EXPECT_EQ(PathUtils::romTempRootPath(), rom());
    EXPECT_TRUE(fs::is_directory(rom()));
    EXPECT_TRUE(filesBelow(rom()).empty());

    // A file where the folder should be is replaced too.
    fs::remove_all(rom());
    writeFile(rom(), bytesOf("not a folder"));
    EXPECT_EQ(PathUtils::romTempRootPath(), rom());
    EXPECT_TRUE(fs::is_directory(rom()));
}

// Each name is 32 lowercase hex digits in the working folder, not yet on disk, and no two of the
// 100 repeat.
TEST_F(PathUtilsTest, TemporaryNamesAreFreshHexNamesInTheWorkingFolder) {
    std::set<fs::path> names;
    for (int i = 0; i < 100; ++i) {
        const auto name = PathUtils::binTempPath();
        ASSERT_TRUE(name);
        EXPECT_EQ(name->parent_path(), work());
        EXPECT_TRUE(std::regex_match(name->filename().string(), std::regex("[0-9a-f]{32}")));
        EXPECT_FALSE(fs::exists(*name));
        names.insert(*name);
    }
    EXPECT_EQ(names.size(), 100u);
}

// Matching is exact both ways: a change of case, a trailing space, an empty name or an extra
// extension finds no resource.
TEST_F(PathUtilsTest, ResourceNamesAreExactFileNames) {
    const std::pair<BundleResourceName, const char*> table[] = {
        {BundleResourceName::dfuUtil, "dfu-util"},
        {BundleResourceName::deviceInfo, "DevicesInfos.json"},
        {BundleResourceName::helpDocument, "help.zip"},
        {BundleResourceName::appConfig, "configs.json"},
        {BundleResourceName::appPublicPem, "AppPublic.pem"},
        {BundleResourceName::defaultUi, "DefaultUi.zip"},
    };
    for (const auto& [name, file] : table) {
        EXPECT_EQ(fileName(name), file);
        EXPECT_EQ(bundleResourceName(file), name);
    }
    for (const char* other : {"Help.zip", "help.zip ", "", "dfu-util.exe"}) {
        EXPECT_EQ(bundleResourceName(other), std::nullopt) << other;
    }
}

// A path comes back only when the file exists; the optional second argument names the folder
// searched.
TEST_F(PathUtilsTest, ResourcesAreFoundInTheBundleOnlyWhenPresent) {
    EXPECT_EQ(PathUtils::getBundleResource(BundleResourceName::appPublicPem), bundle() / "AppPublic.pem");
    EXPECT_EQ(PathUtils::getBundleResource(BundleResourceName::helpDocument), std::nullopt);
    writeFile(scratch() / "help.zip", bytesOf("zip"));
    EXPECT_EQ(PathUtils::getBundleResource(BundleResourceName::helpDocument, scratch()),
              scratch() / "help.zip");
}

// Without the fixture and with the bundle override cleared, this reads the resources shipped with
// the library: the key file must hold a public key and no shipped file may contain private key
// text.
TEST(ShippedResources, TheLibraryFindsItsOwnResourceFolder) {
    const auto shipped = PathUtils::mainBundleOverride().overrideWith(std::nullopt);
    const auto key = PathUtils::getBundleResource(BundleResourceName::appPublicPem);
    ASSERT_TRUE(key) << PathUtils::mainBundle();
    const auto pem = readFile(*key);
    EXPECT_NE(std::string(pem.begin(), pem.end()).find("BEGIN PUBLIC KEY"), std::string::npos);
    for (const auto& file : filesBelow(PathUtils::mainBundle())) {
        const auto text = readFile(PathUtils::mainBundle() / file);
        EXPECT_EQ(std::string(text.begin(), text.end()).find("PRIVATE KEY"), std::string::npos) << file;
    }

    std::string error;
    const auto settings = InstallationSettings::fromMainBundle(&error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->recordKey.size(), 32u);
    EXPECT_EQ(settings->recordIv.size(), 16u);
    EXPECT_EQ(settings->programFinalTag.size(), 7u);
}

// Each faulty file is refused and the error names both the faulty key and the file. The fourth key
// is 31 ASCII characters plus é, 32 characters but 33 bytes in UTF-8, and is still blamed on
// record_key.
TEST_F(PathUtilsTest, InstallationSettingsNameTheFaultyKey) {
    const std::pair<const char*, const char*> table[] = {
        {R"({"record_key":"short","record_iv":"IV-for-the-test!","program_final_tag":"TESTTAG"})",
         "record_key"},
        {R"({"record_key":"0123456789abcdefghijklmnopqrstuv","record_iv":"IV","program_final_tag":"TESTTAG"})",
         "record_iv"},
        {R"({"record_key":"0123456789abcdefghijklmnopqrstuv","record_iv":"IV-for-the-test!"})",
         "program_final_tag"},
        {"{\"record_key\":\"0123456789abcdefghijklmnopqrstu\\u00e9\",\"record_iv\":\"IV-for-the-test!\","
         "\"program_final_tag\":\"TESTTAG\"}",
         "record_key"},
        {"[1]", "not a JSON object"},
    };
    for (const auto& [text, named] : table) {
        writeFile(scratch() / "installation.json", bytesOf(text));
        std::string error;
        EXPECT_EQ(InstallationSettings::load(scratch() / "installation.json", &error), std::nullopt) << text;
        EXPECT_NE(error.find(named), std::string::npos) << error;
        EXPECT_NE(error.find("installation.json"), std::string::npos) << error;
    }
}

// Files and nested folders are copied; copying again onto the same files throws filesystem_error,
// while a missing source copies nothing and throws nothing.
TEST_F(PathUtilsTest, CopyContentsCopiesTheTreeAndStopsAtTheFirstFailure) {
    const fs::path from = scratch() / "from";
    const fs::path to = scratch() / "to";
    writeFile(from / "a.txt", bytesOf("a"));
    writeFile(from / "sub" / "deeper" / "b.txt", bytesOf("b"));
    fs::create_directories(to);
    FileUtils::copyContents(from, to);
    EXPECT_EQ(filesBelow(to), (std::set<std::string>{"a.txt", "sub/deeper/b.txt"}));
    EXPECT_EQ(readFile(to / "sub" / "deeper" / "b.txt"), bytesOf("b"));

    EXPECT_THROW(FileUtils::copyContents(from, to), fs::filesystem_error);
    EXPECT_NO_THROW(FileUtils::copyContents(scratch() / "missing", to));
}

// acquire gives either the lock or a refusal naming the holder's process id, here this very
// process.
TEST_F(PathUtilsTest, ASecondCopyOfTheProgramIsRefused) {
    auto first = InstanceLock::acquire(scratch());
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));

    const auto second = InstanceLock::acquire(scratch());
    ASSERT_TRUE(std::holds_alternative<std::string>(second));
    EXPECT_NE(
        std::get<std::string>(second).find("already running (process " + std::to_string(getpid()) + ")"),
        std::string::npos)
        << std::get<std::string>(second);

    // Let go, the lock file is gone and the next copy takes the lock.
    first = std::string("released");
    // Replacing the variant destroys the lock, and with it the lock file.
    EXPECT_FALSE(fs::exists(scratch() / "instance.lock"));
    EXPECT_TRUE(std::holds_alternative<InstanceLock>(InstanceLock::acquire(scratch())));
}

// A copy that died left its lock file, which no one holds any more: the next copy takes it over.
TEST_F(PathUtilsTest, ALockFileLeftBehindIsTakenOver) {
    writeFile(scratch() / "instance.lock", bytesOf("4194301\nNolvane\nsomehost\n"));
    const auto lock = InstanceLock::acquire(scratch());
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(lock));
    // The refusal names this process, not the id left in the file, so taking over rewrote the lock
    // file.
    const auto refusal = InstanceLock::acquire(scratch());
    ASSERT_TRUE(std::holds_alternative<std::string>(refusal));
    EXPECT_NE(std::get<std::string>(refusal).find("(process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << std::get<std::string>(refusal);
}

} // namespace
