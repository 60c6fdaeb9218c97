#pragma once

// Zip archives written with libzip for the tests of what reads them, with the entries a hostile archive
// would hold (links, device nodes) when asked for.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <zip.h>

namespace NvKitTest {

struct ZipEntry {
    std::string name;
    Plinthkit::Bytes content;
    std::optional<std::uint32_t> unixMode; // e.g. 0120777 for a symbolic link
};

inline void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = entry.name.back() == '/'
                                      ? zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW)
                                      : zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        if (entry.name.back() == '/') {
            zip_source_free(source);
        }
        ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
        if (entry.unixMode) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             *entry.unixMode << 16);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

} // namespace NvKitTest
