/*
 * Checks how DfuSe firmware files are read and opened. `DfuSeFormat::parse` turns raw bytes into
 * facts or throws a `VrlFileReadError`. `DfuUtils::parseDfuFile` and `DeviceUtils::parseRomFile`
 * read a file from disk, refuse anything that is not a regular file, and copy the checked bytes
 * into an emptied ROM folder. `DfuFile` then answers the version, model, name and matching
 * questions. The `RomFileTest` fixture provides the scratch and ROM folders, and
 * `markRom`/`romStillMarked` show whether an open touched the ROM folder.
 */
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/UsbUtils/DeviceUtils.h"
#include "NvKit/Source/Utils/UsbUtils/DfuSeFormat.h"
#include "NvKit/Source/Utils/UsbUtils/DfuUtils.h"
#include "RomFixtures.h"
#include "Support/FifoAndLinks.h"

#include <QProcess>

using namespace NvKit;
using namespace NvKitTest;

namespace {

// The debug lines written while something runs.
class DebugLines {
public:
    // Clears the kept lines before running `body`, so each call returns only what that body
    // logged, and puts back the previous handler afterwards.
    template <typename Body> static QStringList during(Body body) {
        lines().clear();
        const auto previous = qInstallMessageHandler(keep);
        body();
        qInstallMessageHandler(previous);
        return lines();
    }

private:
    static QStringList& lines() {
        // One static list is shared by every call, so `during` calls must not overlap.
        static QStringList kept;
        return kept;
    }
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Only debug messages are kept; warnings and other levels are dropped.
        if (type == QtDebugMsg) {
            lines() << message;
        }
    }
};

// Returns the error that `parse` threw, or nullopt when the bytes were accepted.
std::optional<VrlFileReadError> parseError(const Bytes& file) {
    try {
        DfuSeFormat::parse(file);
    } catch (const NvError& error) {
        return error.as<VrlFileReadError>();
    }
    return std::nullopt;
}

TEST(DfuSeFormat, ReadsModelVersionAndTargetFromTheFile) {
    struct Case {
        const char* what;
        std::optional<std::string> targetName;
        std::optional<QString> target;
    };
    // A name starting with V gives the text after it, even when that text is empty ("V" gives an
    // empty string, not nullopt). A name without V, or one that is not valid UTF-8, gives no
    // target.
    const Case table[] = {
        {"no target name", std::nullopt, std::nullopt}, {"a version name", "V1.2.7", QStringLiteral("1.2.7")},
        {"a name without V", "ST...", std::nullopt},    {"V alone", "V", QString()},
        {"not UTF-8", "V1.\xff", std::nullopt},
    };
    for (const Case& c : table) {
        const DfuSeFacts facts = DfuSeFormat::parse(DfuSeFileBuilder{0x0385, c.targetName}.build());
        EXPECT_EQ(facts.bcdDevice, 0x0385) << c.what;
        // The model is `bcdDevice` shifted right by 6: 0x0385 is 901, and 901 >> 6 = 14.
        EXPECT_EQ(facts.modelId(), 14) << c.what;
        EXPECT_EQ(facts.target, c.target) << c.what;
    }
}

// The error names which check failed first: the signature, then the version byte after it, then
// the suffix.
TEST(DfuSeFormat, RefusesFilesInTheOrderOfItsChecks) {
    const Bytes valid = DfuSeFileBuilder{}.build();
    auto changed = [&valid](std::size_t fromEnd, std::uint8_t value) {
        Bytes file = valid;
        file.at(file.size() - fromEnd) = value;
        return file;
    };
    Bytes versionTwo = valid;
    // Byte 5 follows the five signature bytes "DfuSe", so this is the version byte.
    versionTwo[5] = 2;
    Bytes tenBytes = bytesOf("DfuSe");
    // Ten bytes: a valid signature and version 1, but too short to hold a suffix.
    tenBytes.insert(tenBytes.end(), {1, 0, 0, 0, 0});
    const std::pair<Bytes, VrlFileReadError> table[] = {
        {{}, VrlFileReadError::signatureError},
        {bytesOf("DfuS"), VrlFileReadError::signatureError},
        {bytesOf("dfuse\x01"), VrlFileReadError::signatureError},
        {bytesOf("DfuSe"), VrlFileReadError::fileVersionError},
        {versionTwo, VrlFileReadError::fileVersionError},
        {tenBytes, VrlFileReadError::suffixError},
        {DfuSeFileBuilder{0x0385, std::nullopt, false}.build(), VrlFileReadError::suffixError},
        {changed(8, 'u'), VrlFileReadError::suffixError},   // "UFD"
        {changed(5, 0x11), VrlFileReadError::suffixError},  // suffix length
        {changed(10, 0x00), VrlFileReadError::suffixError}, // bcdDFU low byte
        {changed(9, 0x02), VrlFileReadError::suffixError},  // bcdDFU high byte
    };
    // The index is printed because the table holds bytes with no readable label.
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(parseError(table[i].first), table[i].second) << "case " << i;
    }
    // The CRC, idVendor and idProduct are not checked.
    EXPECT_EQ(parseError(changed(1, 0x55)), std::nullopt);
    // Twelve bytes from the end is inside idVendor, so changing it must not change the result.
    EXPECT_EQ(parseError(changed(12, 0x55)), std::nullopt);
}

// Without a terminating zero the name would run into the suffix, so the reader must give no target
// instead of a name made partly of suffix bytes.
TEST(DfuSeFormat, ATargetNameRunningToTheEndGivesNoTarget) {
    // A bare prefix, "Target" and a name with no zero byte, then the suffix, which holds no zero byte
    // either when its CRC is non-zero.
    Bytes file = bytesOf("DfuSe\x01");
    Plinthkit::append(file, bytesOf("Target"));
    // Five spaces pad the name field before the "V9.9" text.
    file.insert(file.end(), 5, 0x20);
    Plinthkit::append(file, bytesOf("V9.9"));
    Plinthkit::append(file, Bytes{0x85, 0x03, 0x11, 0xDF, 0x83, 0x04, 0x1A, 0x01});
    Plinthkit::append(file, bytesOf("UFD\x10\x01\x02\x03\x04"));
    const auto facts = DfuSeFormat::parse(file);
    EXPECT_EQ(facts.target, std::nullopt);
    // `bcdDevice` is still read from the suffix even though the name is refused.
    EXPECT_EQ(facts.bcdDevice, 0x0385);
}

TEST(DfuSeFormat, ModelsThatShareFirmware) {
    // Each model lists itself first, then its partner. The pairs are 14/54, 32/35 and 34/36; every
    // other model, including 0, lists only itself.
    const std::pair<int, std::vector<int>> table[] = {
        {14, {14, 54}}, {54, {54, 14}}, {32, {32, 35}}, {35, {35, 32}},
        {34, {34, 36}}, {36, {36, 34}}, {7, {7}},       {0, {0}},
    };
    for (const auto& [model, ids] : table) {
        EXPECT_EQ(DfuSeFormat::modelIds(model), ids) << model;
    }
}

class DfuFileTest : public RomFileTest {};

TEST_F(DfuFileTest, OpeningCopiesTheCheckedBytesIntoAnEmptiedRomFolder) {
    markRom();
    const Bytes bytes = DfuSeFileBuilder{0x0385, "V1.2.7"}.build();
    writeFile(scratch() / "firmware.vrl", bytes);

    // This call copies the bytes into the ROM folder as well as parsing them, so the checks below
    // also cover the folder's contents.
    const auto file = DfuUtils::parseDfuFile(scratch() / "firmware.vrl");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->version(), 0x0385);
    // 0x0385 gives model 14, and 14 shares firmware with 54.
    EXPECT_EQ(file->modelIds(), (std::vector<int>{14, 54}));
    EXPECT_EQ(file->modelId(), 14);
    EXPECT_EQ(file->versionStr(), QStringLiteral("1.2.7"));
    EXPECT_EQ(file->romPath().romType(), RomType::vrl);
    EXPECT_EQ(file->romPath().origPath(), scratch() / "firmware.vrl");
    EXPECT_EQ(file->romPath().rootPath(), rom());
    // The marker left by `markRom` is gone: the folder was emptied before the copy, leaving only
    // rom.hex.
    EXPECT_EQ(filesBelow(rom()), std::set<std::string>{"rom.hex"});
    // For a vrl file every index gives the same rom.hex, so index 1 reaches the copied bytes.
    EXPECT_EQ(readFile(file->romPath().binPath(1)), bytes);
    EXPECT_TRUE(workOutsideRom().empty());
}

TEST_F(DfuFileTest, ARefusedOrUnreadableFileLeavesTheRomFolderAlone) {
    markRom();
    writeFile(scratch() / "bad.vrl", bytesOf("DfuSe\x02 and more"));
    try {
        // A refused format throws, while a missing file further down returns nullptr; callers must
        // handle both.
        DfuUtils::parseDfuFile(scratch() / "bad.vrl");
        ADD_FAILURE() << "no error";
    } catch (const NvError& error) {
        EXPECT_EQ(error, VrlFileReadError::fileVersionError);
    }
    // A missing file gives a null result, not an exception.
    EXPECT_EQ(DfuUtils::parseDfuFile(scratch() / "missing.vrl"), nullptr);
    EXPECT_TRUE(romStillMarked());

    // No regular file: nothing is read, and a FIFO, which would hold the page until something wrote into
    // it, is not even opened.
    const NolvaneTest::WatchedFifo fifo(scratch() / "fifo.vrl");
    ASSERT_TRUE(fifo.isMade());
    // A link to `/dev/zero` looks like a file by name but would never end if read.
    ASSERT_TRUE(NolvaneTest::makeLink("/dev/zero", scratch() / "zero.vrl"));
    for (const fs::path& file : {fifo.path(), scratch() / "zero.vrl", fs::path("/dev/zero")}) {
        EXPECT_EQ(DfuUtils::parseDfuFile(file), nullptr) << file;
    }
    // Shows the FIFO was refused from its type alone, before any open that would block.
    EXPECT_FALSE(fifo.wasOpened());
    EXPECT_TRUE(romStillMarked());
}

// Reading a chosen file whole would take as much memory as the file is large.
TEST_F(DfuFileTest, AFilePastTheArchivesSizeCapIsRefusedBeforeItIsRead) {
    // True only when the error thrown is `fileSizeError`. Any other `NvError`, or no error at all,
    // gives false.
    const auto tooLarge = [](const fs::path& file) {
        try {
            DeviceUtils::parseRomFile(file);
        } catch (const NvError& error) {
            return error == VrlFileReadError::fileSizeError;
        }
        return false;
    };
    markRom();
    // A sparse gigabyte: no disk space, and no archive, so it goes to the DfuSe reader.
    const fs::path huge = scratch() / "huge.vrl";
    writeFile(huge, DfuSeFileBuilder{}.build());
    // Grows the file to 1 GiB (2^30 bytes) without writing the new bytes, so only the size check
    // can refuse it.
    fs::resize_file(huge, 1ull << 30);
    EXPECT_TRUE(tooLarge(huge));
    EXPECT_TRUE(romStillMarked());

    // The cap is the archives' own, and a file of exactly the cap opens.
    const Bytes bytes = DfuSeFileBuilder{}.build();
    writeFile(scratch() / "firmware.vrl", bytes);
    {
        // The override holds only inside this block. A cap one byte below the file's size must
        // refuse it.
        const auto smaller = ZipArchive::settings().overrideWith({bytes.size() - 1});
        EXPECT_TRUE(tooLarge(scratch() / "firmware.vrl"));
        EXPECT_TRUE(romStillMarked());
    }
    // With the cap equal to the size, the file opens, so the cap is inclusive.
    const auto exact = ZipArchive::settings().overrideWith({bytes.size()});
    EXPECT_TRUE(DeviceUtils::parseRomFile(scratch() / "firmware.vrl"));
}

TEST_F(DfuFileTest, ARomFolderThatCannotBeMadeIsATemporaryFileError) {
    writeFile(scratch() / "firmware.vrl", DfuSeFileBuilder{}.build());
    writeFile(scratch() / "plain-file", bytesOf("x"));
    // A plain file where the caches folder should be means the ROM folder cannot be created.
    const auto unusable = PathUtils::cachesFolderOverride().overrideWith(scratch() / "plain-file");
    try {
        DfuUtils::parseDfuFile(scratch() / "firmware.vrl");
        ADD_FAILURE() << "no error";
    } catch (const NvError& error) {
        EXPECT_EQ(error, VrlFileReadError::createTempFileError);
        EXPECT_EQ(error.domain(), QStringLiteral("NvKit.VrlFileReadError"));
        // Code 3 in domain "NvKit.VrlFileReadError" is the error's public identity, which callers
        // may compare against.
        EXPECT_EQ(error.code(), 3);
    }
}

TEST_F(DfuFileTest, NamesComeFromTheDeviceDescriptionFile) {
    // 14 << 6 | 5 is 901 (0x0385): model 14 in the high bits and 5 in the low six bits. Without a
    // target name, `versionStr` gives that "5".
    writeFile(scratch() / "m14.vrl", DfuSeFileBuilder{14 << 6 | 5}.build());
    const auto known = DfuUtils::parseDfuFile(scratch() / "m14.vrl");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->modelName(), QStringLiteral("Series 14"));
    EXPECT_EQ(known->name(), QStringLiteral("Nolvane 14"));
    EXPECT_EQ(known->versionStr(), QStringLiteral("5"));

    // Model 32's entry has a number for "series" and no "prod_name"; model 40 has no entry.
    for (const std::uint16_t bcd : {std::uint16_t(32 << 6), std::uint16_t(40 << 6)}) {
        writeFile(scratch() / "other.vrl", DfuSeFileBuilder{bcd}.build());
        const auto file = DfuUtils::parseDfuFile(scratch() / "other.vrl");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->modelName(), std::nullopt);
        EXPECT_EQ(file->name(), std::nullopt);
    }
    // Without a description file the file still opens.
    fs::remove(bundle() / "DevicesInfos.json");
    // `known` was opened earlier, yet its name now comes back empty, so names are looked up in the
    // description file each time they are asked for.
    EXPECT_EQ(known->name(), std::nullopt);
}

TEST_F(DfuFileTest, ReadsAFileSuffixedByDfuSuffix) {
    // Built without a suffix (the false), so `dfu-suffix` adds the only one.
    Bytes body = DfuSeFileBuilder{0, "V2.0.1", false}.build();
    writeFile(scratch() / "tool.vrl", body);
    QProcess tool;
    // `dfu-suffix` adds (-a) a suffix with vendor 0483, product df11, device 0x0dc3 and DFU spec
    // 0x011a. The test needs `dfu-suffix` on the PATH.
    tool.start(QStringLiteral("dfu-suffix"),
               {QStringLiteral("-v"), QStringLiteral("0483"), QStringLiteral("-p"), QStringLiteral("df11"),
                QStringLiteral("-d"), QStringLiteral("0x0dc3"), QStringLiteral("-S"),
                QStringLiteral("0x011a"), QStringLiteral("-a"),
                QString::fromStdString((scratch() / "tool.vrl").string())});
    ASSERT_TRUE(tool.waitForFinished(10000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // A DFU suffix is 16 bytes.
    ASSERT_EQ(readFile(scratch() / "tool.vrl").size(), body.size() + 16);

    const auto file = DeviceUtils::parseRomFile(scratch() / "tool.vrl");
    ASSERT_TRUE(file);
    const auto* dfu = dynamic_cast<const DfuFile*>(file.get());
    ASSERT_NE(dfu, nullptr);
    // 0x0dc3 is 3523, and 3523 >> 6 = 55, which has no partner model.
    EXPECT_EQ(dfu->version(), 0x0dc3);
    EXPECT_EQ(dfu->modelIds(), (std::vector<int>{55}));
    EXPECT_EQ(dfu->versionStr(), QStringLiteral("2.0.1"));

    // The tool's CRC is the one the reader computes; a file whose CRC does not match still opens, with a
    // debug line that says so.
    Bytes suffixed = readFile(scratch() / "tool.vrl");
    EXPECT_TRUE(DfuSeFormat::parse(suffixed).crcMatches);
    // A matching CRC must produce no debug line, so the single line below comes from the mismatch
    // alone.
    EXPECT_TRUE(DebugLines::during([&] { DfuUtils::parseDfuFile(scratch() / "tool.vrl"); }).isEmpty());
    // Flips one bit of the last byte, which lies in the suffix's CRC.
    suffixed.back() ^= 0x01;
    writeFile(scratch() / "badcrc.vrl", suffixed);
    EXPECT_FALSE(DfuSeFormat::parse(suffixed).crcMatches);
    std::shared_ptr<DfuFile> opened;
    const QStringList said =
        DebugLines::during([&] { opened = DfuUtils::parseDfuFile(scratch() / "badcrc.vrl"); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->version(), 0x0dc3);
    EXPECT_EQ(said,
              QStringList{QString::fromStdString((scratch() / "badcrc.vrl").string()) +
                          ": the CRC in its DFU suffix does not match; the file is taken all the same"});
}

TEST(DfuFileMatch, OnlyDfuModeDevicesOfAListedModel) {
    const RomPath path(RomType::vrl, "/in/file.vrl", "/work/rom");
    // `modelIds` for 32 and 35 are {32, 35} and {35, 32}, so each file lists the other's model.
    const auto of32 = DfuFile::create(32 << 6, std::nullopt, path, DfuSeFormat::modelIds(32));
    const auto of35 = DfuFile::create(35 << 6, std::nullopt, path, DfuSeFormat::modelIds(35));
    const MatchDevice dfu35(UsbType::dfu, 35, HidDeviceType::stDfu);
    const MatchDevice dfu32(UsbType::dfu, 32, HidDeviceType::stDfu);
    const MatchDevice hid35(UsbType::hid, 35, HidDeviceType::stDfu);
    const MatchDevice dfu14(UsbType::dfu, 14, HidDeviceType::stDfu);
    // A device matches when it is in DFU mode and its model is in the file's list: 35 is in the
    // list of the file for 32.
    EXPECT_TRUE(of32->isMatch(dfu35));
    EXPECT_TRUE(of35->isMatch(dfu32));
    // The right model over HID is refused, so the USB type is checked as well.
    EXPECT_FALSE(of32->isMatch(hid35));
    EXPECT_FALSE(of32->isMatch(dfu14));
}

TEST(RomPath, PartsOfEachFileKind) {
    const RomPath package(RomType::vrlx, "/in/file.vrlx", "/work/rom");
    const RomPath dfuse(RomType::vrl, "/in/file.vrl", "/work/rom");
    EXPECT_EQ(package.binPath(), fs::path("/work/rom/rom"));
    EXPECT_EQ(package.binPath(3), fs::path("/work/rom/rom/3.hex"));
    // For a package, `exFlashBin` maps to image number 4.
    EXPECT_EQ(package.binPath(HidDeviceType::exFlashBin), fs::path("/work/rom/rom/4.hex"));
    EXPECT_EQ(package.confPath(), fs::path("/work/rom/info.json"));
    EXPECT_EQ(package.sigPath(), fs::path("/work/rom/sig.bin"));
    EXPECT_EQ(dfuse.binPath(), fs::path("/work/rom/rom.hex"));
    // A DfuSe file has a single image, so every index gives rom.hex, and it has no configuration
    // or signature file.
    EXPECT_EQ(dfuse.binPath(3), fs::path("/work/rom/rom.hex"));
    EXPECT_EQ(dfuse.confPath(), std::nullopt);
    EXPECT_EQ(dfuse.sigPath(), std::nullopt);
}

TEST_F(DfuFileTest, ARomPathWithoutRootTakesTheEmptiedRomFolder) {
    markRom();
    // Without a root folder, `make` takes the ROM folder and empties it.
    const auto path = RomPath::make("/in/file.vrl", RomType::vrl);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->rootPath(), rom());
    EXPECT_TRUE(filesBelow(rom()).empty());
    // Version 1 with no model ids gives no file.
    EXPECT_FALSE(DfuFile::create(1, std::nullopt, *path, {}));
}

} // namespace
