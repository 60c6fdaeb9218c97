#include "NvKit/Source/Utils/UsbUtils/FileBytes.h"
#include "Support/FifoAndLinks.h"
#include "Support/FileSizeLimit.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

using namespace NvKit;
using NolvaneTest::FileSizeLimit;
using NolvaneTest::makeLink;
using NolvaneTest::WatchedFifo;
namespace fs = std::filesystem;

namespace {

Plinthkit::Bytes bytesOf(std::string_view text) {
    return Plinthkit::Bytes(text.begin(), text.end());
}

void writeText(const fs::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

} // namespace

// Only a regular file, or a link to one, is read, and only within its cap; a FIFO is never opened (it would
// hold the reader until something wrote into it), and /dev/zero, which never ends, is not read either.
TEST(FileBytes, OnlyARegularFileWithinItsCapIsRead) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    writeText(folder / "file", "twelve bytes");
    writeText(folder / "empty", "");
    const WatchedFifo fifo(folder / "fifo");
    ASSERT_TRUE(fifo.isMade());
    ASSERT_TRUE(makeLink(folder / "file", folder / "link"));
    ASSERT_TRUE(makeLink(fifo.path(), folder / "link to fifo"));
    ASSERT_TRUE(makeLink("/dev/zero", folder / "link to zero"));
    ASSERT_TRUE(makeLink(folder / "missing", folder / "dangling"));

    const std::error_code notRegular = FileBytes::notRegularFile();
    struct Case {
        const char* name;
        fs::path file;
        std::optional<std::uint64_t> cap;
        std::optional<std::string> read; // or the error
        std::error_code error;
    };
    const std::vector<Case> cases{
        {"a file", folder / "file", std::nullopt, "twelve bytes", {}},
        {"a link to it", folder / "link", std::nullopt, "twelve bytes", {}},
        {"an empty file", folder / "empty", std::nullopt, "", {}},
        {"a file as large as its cap", folder / "file", 12, "twelve bytes", {}},
        {"a file past its cap", folder / "file", 11, std::nullopt,
         std::make_error_code(std::errc::file_too_large)},
        {"a FIFO", fifo.path(), std::nullopt, std::nullopt, notRegular},
        {"a link to a FIFO", folder / "link to fifo", std::nullopt, std::nullopt, notRegular},
        {"/dev/zero", "/dev/zero", 1024, std::nullopt, notRegular},
        {"a link to /dev/zero", folder / "link to zero", std::nullopt, std::nullopt, notRegular},
        {"a folder", folder, std::nullopt, std::nullopt, std::make_error_code(std::errc::is_a_directory)},
        {"no file", folder / "missing", std::nullopt, std::nullopt,
         std::make_error_code(std::errc::no_such_file_or_directory)},
        {"a dangling link", folder / "dangling", std::nullopt, std::nullopt,
         std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        const auto bytes = FileBytes::read(c.file, &error, c.cap);
        if (c.read) {
            ASSERT_TRUE(bytes) << error.message();
            EXPECT_EQ(*bytes, bytesOf(*c.read));
        } else {
            EXPECT_FALSE(bytes);
            EXPECT_EQ(error, c.error) << error.message();
        }
        const auto opened = FileBytes::open(c.file, nullptr, c.cap);
        EXPECT_EQ(opened.has_value(), c.read.has_value());
        if (opened && c.read) {
            EXPECT_EQ(opened->size, c.read->size());
        }
    }
    EXPECT_EQ(notRegular.message(), "not a regular file");
    EXPECT_FALSE(fifo.wasOpened()) << "a reader opened the FIFO";
}

// A file the user chose is replaced only by a complete new one: a write that fails part-way leaves the old
// file whole and nothing beside it. A link is written through; a FIFO at the name is left alone.
TEST(FileBytes, SaveReplacesTheFileOnlyWithACompleteOne) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const fs::path file = folder / "picture.bmp";
    writeText(file, "the user's own picture");
    // Smaller and larger than Qt's write buffer: the disk fills in the last flush or in a write.
    for (const std::size_t size : {12 * 1024, 64 * 1024}) {
        SCOPED_TRACE(size);
        const FileSizeLimit full(4096);
        EXPECT_FALSE(FileBytes::save(file, Plinthkit::Bytes(size, 'x')));
        EXPECT_EQ(readText(file), "the user's own picture");
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"picture.bmp"});
    }

    const Plinthkit::Bytes large(64 * 1024, 'x');

    ASSERT_TRUE(FileBytes::save(file, large));
    EXPECT_EQ(fs::file_size(file), large.size());
    ASSERT_TRUE(FileBytes::save(folder / "new.bmp", bytesOf("new")));
    EXPECT_EQ(readText(folder / "new.bmp"), "new");

    ASSERT_TRUE(makeLink(folder / "new.bmp", folder / "link.bmp"));
    ASSERT_TRUE(FileBytes::save(folder / "link.bmp", bytesOf("through the link")));
    EXPECT_TRUE(fs::is_symlink(folder / "link.bmp"));
    EXPECT_EQ(readText(folder / "new.bmp"), "through the link");

    const WatchedFifo fifo(folder / "fifo.bmp");
    ASSERT_TRUE(fifo.isMade());
    EXPECT_FALSE(FileBytes::save(fifo.path(), bytesOf("x")));
    EXPECT_TRUE(fs::is_fifo(fifo.path()));
    EXPECT_FALSE(FileBytes::save(folder / "missing" / "picture.bmp", bytesOf("x")));
    EXPECT_FALSE(FileBytes::save(folder, bytesOf("x")));
}
