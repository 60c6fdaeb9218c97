#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ResourcesManager.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "Support/FifoAndLinks.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>

using namespace NvKit;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void touch(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of the shipped resources and a cache folder, both private to the test.
class ResourcesManagerTest : public testing::Test {
protected:
    void SetUp() override {
        fs::copy(PathUtils::mainBundle(), resources, fs::copy_options::recursive);
        resourcesFolder.emplace(PathUtils::mainBundleOverride(), resources);
        manager().setPictureCountSource({});
    }
    void TearDown() override { manager().setPictureCountSource({}); }
    static ResourcesManager& manager() { return ResourcesManager::defaultManager(); }
    fs::path display() const { return caches / "work" / "display"; }
    std::vector<std::string> displayNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(display()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir dir;
    const fs::path resources = fs::path(dir.path().toStdString()) / "resources";
    const fs::path caches = fs::path(dir.path().toStdString()) / "caches";
    // Made once the shipped folder has been copied from where it is found now.
    std::optional<Plinthkit::Override<std::optional<fs::path>>> resourcesFolder;
    const Plinthkit::Override<std::optional<fs::path>> cachesFolder =
        PathUtils::cachesFolderOverride().overrideWith(caches);
};

TEST_F(ResourcesManagerTest, LaunchStartsFromAnEmptyWorkingFolderAndFillsIt) {
    // Left over from a run that did not end normally: pictures, the last firmware file's parts, a
    // transfer file, help pages, a read-only file, and a link whose target must survive.
    touch(display() / "05.bmp", "old");
    touch(display() / "stale" / "deep.bmp");
    touch(caches / "work" / "rom" / "rom.hex");
    touch(caches / "work" / "rom" / "rom" / "2.hex");
    touch(caches / "work" / "0123456789abcdef0123456789abcdef");
    touch(caches / "work" / "help" / "index.html");
    touch(caches / "work" / "defaultUi" / "99" / "01.bmp");
    fs::permissions(caches / "work" / "rom" / "rom.hex", fs::perms::owner_read);
    touch(caches / "outside.txt", "kept");
    fs::create_symlink(caches / "outside.txt", caches / "work" / "link");

    manager().initWorkDir();

    std::vector<std::string> expected;
    for (int n = 1; n <= 12; ++n)
        expected.push_back((n < 10 ? "0" : "") + std::to_string(n) + ".bmp");
    EXPECT_EQ(displayNames(), expected);
    EXPECT_EQ(slurp(display() / "05.bmp"), slurp(resources / "05.bmp"));
    std::set<std::string> work;
    for (const auto& entry : fs::directory_iterator(caches / "work"))
        work.insert(entry.path().filename().string());
    EXPECT_EQ(work, (std::set<std::string>{"defaultUi", "display"}));
    EXPECT_FALSE(fs::exists(caches / "work" / "defaultUi" / "99"));
    EXPECT_EQ(slurp(caches / "outside.txt"), "kept");
    for (int model : {54, 136})
        for (int index : {0, 11})
            EXPECT_TRUE(PathUtils::getDefaultImagePath(index, model).has_value()) << model << " " << index;

    const auto picture = manager().getImage(0);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(128, 32));

    manager().removeWorkDir();
    EXPECT_FALSE(fs::exists(caches / "work"));
    manager().removeWorkDir();
}

TEST_F(ResourcesManagerTest, TheCurrentDevicesPictureCountDecidesThePictures) {
    const std::pair<std::optional<int>, size_t> cases[] = {
        {20, 12}, {3, 3}, {0, 0}, {-4, 0}, {std::nullopt, 12}};
    for (const auto& [count, copied] : cases) {
        manager().setPictureCountSource([count = count] { return count; });
        manager().initWorkDir();
        EXPECT_EQ(displayNames().size(), copied) << count.value_or(-99);
    }

    // Slot 12 is past the slots without a current device, whatever lies in the folder.
    manager().setPictureCountSource({});
    touch(display() / "13.bmp");
    EXPECT_FALSE(manager().getImage(12).has_value());
    EXPECT_FALSE(manager().getImage(-1).has_value());
    manager().setPictureCountSource([] { return 20; });
    EXPECT_FALSE(manager().getImage(12).has_value()); // 13.bmp is no picture
}

TEST_F(ResourcesManagerTest, CopiesBundlePicturesByTheirOwnNumber) {
    const fs::path folder = caches / "elsewhere";
    fs::create_directories(folder);
    touch(folder / "03.bmp", "replaced");
    manager().copyImageFromBundle(folder, 3);
    manager().copyImageFromBundle(folder, 40); // no such picture: nothing, no error
    EXPECT_EQ(slurp(folder / "03.bmp"), slurp(resources / "03.bmp"));
    EXPECT_FALSE(fs::exists(folder / "04.bmp"));
    EXPECT_THROW(manager().copyFile(resources / "nothing.bmp", folder / "x.bmp"), fs::filesystem_error);

    // A FIFO where a picture should be is no picture: the copy fails at once and never opens it, and the
    // launch that meets it fails too.
    fs::remove(resources / "02.bmp");
    const NolvaneTest::WatchedFifo fifo(resources / "02.bmp");
    ASSERT_TRUE(fifo.isMade());
    EXPECT_THROW(manager().copyImageFromBundle(folder, 2), fs::filesystem_error);
    EXPECT_THROW(manager().initWorkDir(), fs::filesystem_error);
    EXPECT_FALSE(fifo.wasOpened());
}

TEST_F(ResourcesManagerTest, BrokenInstallationsAndFoldersFail) {
    fs::remove(resources / "DefaultUi.zip");
    try {
        manager().initWorkDir();
        ADD_FAILURE() << "no error without DefaultUi.zip";
    } catch (const MissingResourceError& error) {
        EXPECT_NE(std::string(error.what()).find("DefaultUi.zip"), std::string::npos);
    }

    touch(resources / "DefaultUi.zip", "not an archive");
    EXPECT_THROW(manager().initWorkDir(), ZipArchiveError);

    // A cache folder that cannot hold the working folder.
    fs::remove_all(caches);
    touch(caches);
    try {
        manager().initWorkDir();
        ADD_FAILURE() << "no error without a working folder";
    } catch (const NvError& error) {
        EXPECT_TRUE(error == UserError::initWorkPathfiled);
    }
}

} // namespace
