/*
 * Checks FileManager's type queries on a real folder, file and symlink made under the temp
 * directory, and that a missing path throws the standard filesystem_error.
 */
#include "Plinthkit/Source/CommonUtil/FileManager.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace Plinthkit;
namespace fs = std::filesystem;

TEST(FileManager, TellsDirectoriesFilesAndLinks) {
    // The process id in the folder name keeps concurrent test processes out of each other's tree.
    const fs::path root = fs::temp_directory_path() / ("plinthkit-fm-" + std::to_string(::getpid()));
    fs::create_directories(root / "folder");
    std::ofstream(root / "file") << "x";
    fs::create_symlink(root / "folder", root / "link");

    EXPECT_TRUE(FileManager::isDirectory(root / "folder"));
    EXPECT_FALSE(FileManager::isDirectory(root / "file"));
    EXPECT_EQ(FileManager::fileType(root / "file"), fs::file_type::regular);
    // A link is reported as a link, not as what it points to.
    EXPECT_EQ(FileManager::fileType(root / "link"), fs::file_type::symlink);
    EXPECT_FALSE(FileManager::isDirectory(root / "link"));
    fs::remove_all(root);
}

TEST(FileManager, AMissingItemThrowsTheFileSystemsOwnError) {
    EXPECT_THROW(FileManager::isDirectory("/nonexistent/plinthkit/item"), fs::filesystem_error);
}
