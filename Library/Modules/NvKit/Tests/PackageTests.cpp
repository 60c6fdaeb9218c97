/*
 * These tests cover DeviceUtils::parseRomFile and HidUtils::parseHidFile on files built in each
 * test. A signed package is an archive holding info.json, sig.bin and rom/<kind>.hex entries;
 * other files go to the DfuSe reader. PackageTest builds on RomFileTest, which supplies scratch,
 * rom, bundle, markRom and romStillMarked. A test calls markRom before opening, and after a
 * refusal romStillMarked shows that the rom folder was not touched. The helpers turn a thrown
 * NvError into a value that can be compared and inspect the exception stored as its cause.
 * HidFile::isMatch is also checked on files made directly.
 */
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Model/RomFile/DfuFile.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Utils/UsbUtils/DeviceUtils.h"
#include "NvKit/Source/Utils/UsbUtils/HidUtils.h"
#include "RomFixtures.h"
#include "Support/FifoAndLinks.h"

#include <algorithm>
#include <random>

using namespace NvKit;
using namespace NvKitTest;

namespace {

class PackageTest : public RomFileTest {
protected:
    // Every call writes to the same scratch path unless a name is given, so each new package
    // replaces the previous one.
    fs::path write(const SignedPackage& signedPackage, const char* name = "firmware.vrlx") {
        const fs::path file = scratch() / name;
        signedPackage.write(file);
        return file;
    }

    // The VrlxFileReadError the opener ends with; fails the test on success or another error.
    std::optional<VrlxFileReadError> refusal(const SignedPackage& signedPackage) {
        return refusalOf(write(signedPackage));
    }

    // A thrown NvError is turned into its VrlxFileReadError with as. A successful open and any
    // other exception both fail the test and give nullopt.
    std::optional<VrlxFileReadError> refusalOf(const fs::path& file) {
        try {
            DeviceUtils::parseRomFile(file);
        } catch (const NvError& error) {
            return error.as<VrlxFileReadError>();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "unexpected error: " << error.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "the package opened";
        return std::nullopt;
    }

    // The error `open` ended with; fails the test on success or an error of another type.
    template <typename Open> static std::optional<NvError> failureOf(Open&& open) {
        try {
            open();
        } catch (const NvError& error) {
            return error;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "an error that is no NvError: " << error.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "it opened";
        return std::nullopt;
    }

    // Whether the failure below `error` is a `Cause`.
    template <typename Cause> static bool causedBy(const std::optional<NvError>& error) {
        if (!error || !error->cause()) {
            return false;
        }
        try {
            std::rethrow_exception(error->cause());
        } catch (const Cause&) {
            return true;
        } catch (...) {
        }
        return false;
    }

    // What opening `file` gives: "package", "DfuSe file", "no DfuSe file" (the DfuSe reader's refusal),
    // "damaged archive", "archive without info.json", or the error's text.
    std::string outcomeOf(const fs::path& file) {
        // DfuFile is tried before HidFile. A readRomDataError is reported as a damaged archive
        // only when archiveRefusal, which opens the file a second time, finds a damaged
        // ZipArchiveError below it.
        try {
            const auto opened = DeviceUtils::parseRomFile(file);
            return std::dynamic_pointer_cast<DfuFile>(opened)   ? "DfuSe file"
                   : std::dynamic_pointer_cast<HidFile>(opened) ? "package"
                                                                : "nothing";
        } catch (const NvError& error) {
            if (error == VrlFileReadError::signatureError) {
                return "no DfuSe file";
            }
            if (error == VrlxFileReadError::readConfigFileError) {
                return "archive without info.json";
            }
            if (error == VrlxFileReadError::readRomDataError &&
                archiveRefusal(file) == ZipArchiveError::Kind::damaged) {
                return "damaged archive";
            }
            return error.what();
        }
    }

    // The archive reader's refusal below the reader's error for an archive that cannot be read through.
    std::optional<ZipArchiveError::Kind> archiveRefusal(const fs::path& file) {
        // Opens the file again. The error must be readRomDataError, with a ZipArchiveError as its
        // cause whose message, converted from the local 8-bit encoding, equals the error's detail.
        const auto error = failureOf([&] { DeviceUtils::parseRomFile(file); });
        if (!error) {
            return std::nullopt;
        }
        EXPECT_EQ(*error, VrlxFileReadError::readRomDataError) << error->what();
        try {
            if (error->cause()) {
                std::rethrow_exception(error->cause());
            }
        } catch (const ZipArchiveError& zip) {
            EXPECT_EQ(error->detail(), QString::fromLocal8Bit(zip.what()));
            return zip.kind;
        } catch (...) {
        }
        ADD_FAILURE() << "no archive refusal below " << error->what();
        return std::nullopt;
    }
};

TEST_F(PackageTest, AVerifiedPackageInstallsExactlyItsSignedFiles) {
    // Puts earlier files into rom, so the install must replace them rather than add to them.
    markRom();
    SignedPackage signedPackage;
    signedPackage.modelIds = "[14, 54]";
    signedPackage.content = {"4", "2"};
    signedPackage.images = {{"2", bytesOf("{\"image\":2}")}, {"4", Bytes(105, 0xAB)}};
    // Neither extra entry is signed, and rom/3.hex belongs to no kind the content list names.
    signedPackage.extraEntries = {{"rom/3.hex", bytesOf("unsigned"), {}},
                                  {"notes.txt", bytesOf("unsigned"), {}}};
    const fs::path package = write(signedPackage);

    const auto opened = DeviceUtils::parseRomFile(package);
    ASSERT_TRUE(opened);
    const auto* file = dynamic_cast<const HidFile*>(opened.get());
    ASSERT_NE(file, nullptr);
    // The kinds come out as stHid then exFlashBin although the content list says "4" then "2". The
    // read below shows that kind "4" is the exFlashBin image.
    EXPECT_EQ(file->contents(),
              (std::vector<HidDeviceType>{HidDeviceType::stHid, HidDeviceType::exFlashBin}));
    EXPECT_TRUE(file->contentExFlashBin());
    EXPECT_EQ(file->modelIds(), (std::vector<int>{14, 54}));
    EXPECT_EQ(file->versionStr(), QStringLiteral("1.0.3"));
    EXPECT_EQ(file->modelName(), QStringLiteral("NV-Model"));
    EXPECT_EQ(file->name(), QStringLiteral("Nolvane Test"));
    EXPECT_EQ(file->romPath().romType(), RomType::vrlx);
    EXPECT_EQ(file->romPath().origPath(), package);
    EXPECT_EQ(file->romPath().rootPath(), rom());

    // The earlier file's parts are gone; unsigned entries never arrive.
    EXPECT_EQ(filesBelow(rom()), (std::set<std::string>{"info.json", "sig.bin", "rom/2.hex", "rom/4.hex"}));
    EXPECT_EQ(readFile(file->romPath().binPath(HidDeviceType::exFlashBin)), Bytes(105, 0xAB));
    EXPECT_EQ(readFile(*file->romPath().confPath()), bytesOf(signedPackage.info()));
    // Nothing is left in the work area outside rom, and the chosen package file itself stays in
    // place.
    EXPECT_TRUE(workOutsideRom().empty());
    EXPECT_TRUE(fs::exists(package));
}

// Bytes that no compressor shrinks, so that they stand in the archive as they are.
Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Changes one byte of `content` where the archive holds it: the entry's CRC no longer holds.
void damage(const fs::path& archive, const Bytes& content) {
    Bytes bytes = readFile(archive);
    const auto at = std::search(bytes.begin(), bytes.end(), content.begin() + 1000, content.begin() + 1032);
    ASSERT_NE(at, bytes.end());
    *at ^= 0xFF;
    writeFile(archive, bytes);
}

TEST_F(PackageTest, AnEntryThePackageDoesNotUseIsNeverRead) {
    const Bytes image = noise(8192, 1);
    const Bytes padding = noise(64 * 1024, 2);
    const Bytes otherKind = noise(8192, 3);
    struct Case {
        const char* damaged;
        const Bytes* content;
        bool opens;
    };
    // Only damage to the entry the content list names stops the package from opening; the 64 KiB
    // padding and the unnamed rom/3.hex are never read.
    const Case cases[] = {
        {"padding.bin", &padding, true},
        {"rom/3.hex, a content file the package does not name", &otherKind, true},
        {"rom/2.hex, the package's own content file", &image, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damaged);
        markRom();
        SignedPackage signedPackage;
        signedPackage.images = {{"2", image}};
        signedPackage.extraEntries = {{"padding.bin", padding, {}}, {"rom/3.hex", otherKind, {}}};
        const fs::path package = write(signedPackage);
        damage(package, *c.content);
        // Whatever reads every entry fails on the damaged one.
        EXPECT_THROW(ZipArchive::readFiles(package), ZipArchiveError);
        const auto before = filesBelow(rom());
        if (c.opens) {
            // The package opens, and rom holds only the signed files; neither extra entry arrives.
            ASSERT_TRUE(DeviceUtils::parseRomFile(package));
            EXPECT_EQ(filesBelow(rom()), (std::set<std::string>{"info.json", "sig.bin", "rom/2.hex"}));
            EXPECT_EQ(readFile(rom() / "rom/2.hex"), image);
        } else {
            // The refused package leaves rom exactly as the snapshot before it.
            EXPECT_EQ(archiveRefusal(package), ZipArchiveError::Kind::damaged);
            EXPECT_EQ(filesBelow(rom()), before);
        }
    }
}

TEST_F(PackageTest, ThePackageVersionJoinsTheHashTextFromVersionTwo) {
    // Each of these versions opens when the signer handles the version the way the reader expects.
    for (const int version : {0, 1, 2, 7}) {
        SignedPackage signedPackage;
        signedPackage.version = version;
        EXPECT_TRUE(DeviceUtils::parseRomFile(write(signedPackage))) << version;
    }
    // Signed without the version although the package is of version 2: the signature must not hold.
    SignedPackage withoutVersion;
    withoutVersion.version = 2;
    withoutVersion.appendVersionToHash = false;
    EXPECT_EQ(refusal(withoutVersion), VrlxFileReadError::singedError);
}

TEST_F(PackageTest, AnythingChangedAfterSigningIsRefusedBeforeRomIsTouched) {
    // Each row changes the package before it is written. Every change must end in singedError, and
    // rom must keep its marked contents.
    const std::pair<const char*, std::function<void(SignedPackage&)>> table[] = {
        {"one byte of info.json",
         [](SignedPackage& s) {
             // Replaces the first character of "1.0.3", giving "9.0.3".
             s.tamper = [](std::string& info, auto&) { info.replace(info.find("1.0.3"), 1, "9"); };
         }},
        {"one byte of an image",
         [](SignedPackage& s) { s.tamper = [](auto&, auto& images) { images["2"][0] ^= 1; }; }},
        {"another key", [](SignedPackage& s) { s.key = &TestKey::other(); }},
    };
    for (const auto& [what, change] : table) {
        markRom();
        SignedPackage signedPackage;
        change(signedPackage);
        EXPECT_EQ(refusal(signedPackage), VrlxFileReadError::singedError) << what;
        EXPECT_TRUE(romStillMarked()) << what;
    }
}

TEST_F(PackageTest, DescriptionFaultsGiveTheirErrors) {
    using E = VrlxFileReadError;
    // The top-level version must be an integer and rom must be present; otherwise the error is
    // readConfigFileError. A rom object with missing keys, a numeric rom version, string model ids
    // or numeric content gives readRomConfigError.
    const std::pair<std::string, E> infos[] = {
        {"not json", E::readConfigFileError},
        {"[1,2]", E::readConfigFileError},
        {R"({"version":1})", E::readConfigFileError},
        {R"({"version":"1","rom":{}})", E::readConfigFileError},
        {R"({"version":1.5,"rom":{}})", E::readConfigFileError},
        {R"({"version":1,"rom":{}})", E::readRomConfigError},
        {R"({"version":1,"rom":{"version":1,"model_ids":[1],"product_model":"m","product_name":"n","content":[]}})",
         E::readRomConfigError},
        {R"({"version":1,"rom":{"version":"1","model_ids":["1"],"product_model":"m","product_name":"n","content":[]}})",
         E::readRomConfigError},
        {R"({"version":1,"rom":{"version":"1","model_ids":[1],"product_model":"m","product_name":"n","content":[2]}})",
         E::readRomConfigError},
    };
    for (const auto& [info, error] : infos) {
        SignedPackage signedPackage;
        signedPackage.infoOverride = info;
        EXPECT_EQ(refusal(signedPackage), error) << info;
    }
    // Unknown content kinds are refused before any content file is read (none of these exist).
    for (const char* kind : {"10", "x", "0", "", " 2", "2.0"}) {
        SignedPackage signedPackage;
        signedPackage.content = {"2", kind};
        EXPECT_EQ(refusal(signedPackage), E::romNotSupport) << '"' << kind << '"';
    }
    // Kind "6" is accepted, but with no rom/6.hex the package fails with readRomDataError.
    SignedPackage missingImage;
    missingImage.content = {"2", "6"};
    EXPECT_EQ(refusal(missingImage), E::readRomDataError);
}

TEST(HidFileMatch, ADeviceOfAListedModelWhoseKindHasAnImage) {
    // The arguments are the path, version, model ids, product model, product name and content
    // kinds.
    const RomPath path(RomType::vrlx, "/in/file.vrlx", "/work/rom");
    const auto file =
        HidFile::create(path, "1", {14, 54}, "m", "n", {HidDeviceType::stHid, HidDeviceType::exFlashBin});
    const auto empty = HidFile::create(path, "1", {14}, "m", "n", {});
    ASSERT_TRUE(file && empty);
    // A device matches only when its model is listed and its kind is among the contents. An empty
    // content list matches nothing, and an empty model list makes no file at all.
    EXPECT_TRUE(file->isMatch(MatchDevice(UsbType::hid, 54, HidDeviceType::stHid)));
    EXPECT_FALSE(file->isMatch(MatchDevice(UsbType::hid, 54, HidDeviceType::htHid)));
    EXPECT_FALSE(file->isMatch(MatchDevice(UsbType::hid, 15, HidDeviceType::stHid)));
    EXPECT_FALSE(empty->isMatch(MatchDevice(UsbType::hid, 14, HidDeviceType::stHid)));
    EXPECT_FALSE(HidFile::create(path, "1", {}, "m", "n", {HidDeviceType::stHid}));
}

// A HID device whose microcontroller text names no known family is of kind 1 as well, but the DfuSe image
// goes only through dfu-util: it matches DFU-mode devices alone.
TEST(HidFileMatch, TheDfuSeImageMatchesOnlyADeviceInDfuMode) {
    const RomPath path(RomType::vrlx, "/in/file.vrlx", "/work/rom");
    const auto file =
        HidFile::create(path, "1", {14}, "m", "n", {HidDeviceType::stDfu, HidDeviceType::stHid});
    ASSERT_TRUE(file);
    // A device of the stDfu kind matches only when it appears as a DFU device; the same kind over
    // HID does not.
    EXPECT_TRUE(file->isMatch(MatchDevice(UsbType::dfu, 14, HidDeviceType::stDfu)));
    EXPECT_FALSE(file->isMatch(MatchDevice(UsbType::hid, 14, HidDeviceType::stDfu)));
    EXPECT_TRUE(file->isMatch(MatchDevice(UsbType::hid, 14, HidDeviceType::stHid)));
}

TEST_F(PackageTest, AnEmptyContentListOpensAndAnEmptyModelListGivesNoFile) {
    SignedPackage noContent;
    noContent.content = {};
    noContent.images = {};
    // With no content kinds the package still opens, as a file with nothing to install.
    const auto file = std::dynamic_pointer_cast<HidFile>(DeviceUtils::parseRomFile(write(noContent)));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->contents().empty());
    EXPECT_FALSE(file->contentExFlashBin());

    SignedPackage noModels;
    noModels.modelIds = "[]";
    // An empty model list gives a null result, yet rom/2.hex was already installed.
    EXPECT_EQ(DeviceUtils::parseRomFile(write(noModels)), nullptr);
    EXPECT_TRUE(filesBelow(rom()).contains("rom/2.hex"));
}

TEST_F(PackageTest, HostileArchivesAreRefusedWholeAndWriteNothing) {
    using K = ZipArchiveError::Kind;
    // The third field is the entry's Unix mode. 0120777 marks a symbolic link and 010644 a FIFO;
    // both are refused like parent-directory, absolute and backslash names.
    const std::pair<ZipEntry, K> table[] = {
        {{"../evil.hex", bytesOf("x"), {}}, K::unsafeEntry},
        {{"rom/../../evil.hex", bytesOf("x"), {}}, K::unsafeEntry},
        {{"/tmp/evil.hex", bytesOf("x"), {}}, K::unsafeEntry},
        {{"rom\\2.hex", bytesOf("x"), {}}, K::unsafeEntry},
        {{"rom/link", bytesOf("/etc/passwd"), 0120777}, K::unsafeEntry},
        {{"rom/fifo", {}, 010644}, K::unsafeEntry},
    };
    for (const auto& [entry, kind] : table) {
        markRom();
        SignedPackage signedPackage;
        signedPackage.extraEntries = {entry};
        EXPECT_EQ(archiveRefusal(write(signedPackage)), kind) << entry.name;
        EXPECT_TRUE(romStillMarked()) << entry.name;
        EXPECT_TRUE(workOutsideRom().empty()) << entry.name;
    }
    // Names no zip writer makes on purpose, patched into the archive's bytes: a NUL inside a name, and a
    // second entry of the same name.
    const std::tuple<std::string, std::string, K> patches[] = {
        {std::string("rom/2.hex\x01x", 11), std::string("rom/2.hex\0x", 11), K::unsafeEntry},
        {"info.jsoN", "info.json", K::damaged}, // libzip's own consistency check
    };
    for (const auto& [placeholder, name, kind] : patches) {
        markRom();
        SignedPackage signedPackage;
        signedPackage.extraEntries = {{placeholder, bytesOf("x"), {}}};
        const fs::path file = write(signedPackage);
        Bytes bytes = readFile(file);
        std::string text(bytes.begin(), bytes.end());
        // Every occurrence is replaced, because the name appears in both the local header and the
        // central directory. The search resumes one byte past each match.
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + 1)) {
            text.replace(at, placeholder.size(), name);
        }
        writeFile(file, bytesOf(text));
        EXPECT_EQ(archiveRefusal(file), kind) << name;
        EXPECT_TRUE(romStillMarked()) << name;
        EXPECT_TRUE(workOutsideRom().empty()) << name;
    }
    // Nothing was written beside the scratch folder by any of the traversal names.
    EXPECT_FALSE(fs::exists(scratch().parent_path() / "evil.hex"));
}

TEST_F(PackageTest, ArchivesPastTheSizeCapAreRefused) {
    // The default cap is 256 MiB. The override to 4096 bytes lasts as long as small, which is
    // until the test ends.
    EXPECT_EQ(ZipArchive::settings().get().maxUncompressedBytes, 256u * 1024 * 1024);
    const auto small = ZipArchive::settings().overrideWith({4096});
    SignedPackage signedPackage;
    // The 4096 zero bytes, plus info.json and sig.bin, exceed the 4096-byte cap once uncompressed,
    // though the archive itself is small.
    signedPackage.images = {{"2", Bytes(4096, 0)}}; // highly compressible: small archive, large content
    markRom();
    EXPECT_EQ(archiveRefusal(write(signedPackage)), ZipArchiveError::Kind::tooLarge);
    EXPECT_TRUE(romStillMarked());
}

// Whether a file is an archive is read from its own bytes: an end record for disk 0 in its tail, whole
// and inside the file, makes it one. A file without goes to the DfuSe reader; an archive that does not hold
// together, or that libzip refuses for any reason, is damaged. Releases of libzip word these refusals
// differently (a package cut short is "no archive" to one and "inconsistent" to another), and the opener
// answers alike whatever the release.
TEST_F(PackageTest, OnlyAFileThatIsNoArchiveGoesToTheDfuSeReader) {
    const Bytes package = [&] {
        SignedPackage signedPackage;
        signedPackage.extraEntries = {{"notes.txt", noise(3000, 4), {}}};
        return readFile(write(signedPackage));
    }();
    // The ZIP end-of-central-directory record is 22 bytes when there is no comment, so it fills
    // the last 22 bytes.
    const auto endRecordAt = static_cast<std::size_t>(package.size() - 22); // the archive has no comment
    // Writes value low byte first over width bytes at the offset. Within the end record, offset 10
    // holds the total entry count, 12 the directory size, 16 the directory offset and 20 the
    // comment length.
    const auto patched = [&](std::size_t at, std::uint32_t value, int width) {
        Bytes bytes = package;
        for (int i = 0; i < width; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return bytes;
    };
    // Cutting even 1 byte leaves the end record incomplete at the tail, so the file is no archive
    // and goes to the DfuSe reader.
    const auto cut = [&](std::size_t count) { return Bytes(package.begin(), package.end() - count); };
    const auto joined = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // An end record for disk 0 of an empty directory, whose place (0) is right before it only when nothing
    // comes first.
    const Bytes emptyArchive = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    DfuSeFileBuilder lookalike; // an end record's signature in the target name, for disk 0x0201
    lookalike.targetName = std::string("PK\x05\x06\x01\x02\x03\x04", 8);

    struct Case {
        const char* name;
        Bytes bytes;
        const char* outcome;
    };
    const Case cases[] = {
        {"a package", package, "package"},
        {"a DfuSe file", DfuSeFileBuilder{}.build(), "DfuSe file"},
        {"a DfuSe file with the signature of an end record for another disk", lookalike.build(),
         "DfuSe file"},
        {"an empty file", {}, "no DfuSe file"},
        {"text", bytesOf("no archive, no firmware\n"), "no DfuSe file"},
        {"a package cut 1 byte short", cut(1), "no DfuSe file"},
        {"a package cut 10 bytes short", cut(10), "no DfuSe file"},
        {"a package cut short of its end record", cut(22), "no DfuSe file"},
        {"a package cut in half", cut(package.size() / 2), "no DfuSe file"},
        {"a package with bytes after it", joined(package, Bytes(10, 0)), "damaged archive"},
        {"a package with bytes before it", joined(Bytes(100, 0), package), "damaged archive"},
        {"an end record with a comment past the end", patched(endRecordAt + 20, 5, 2), "damaged archive"},
        {"a directory said to lie past the end", patched(endRecordAt + 16, 1u << 30, 4), "damaged archive"},
        {"a directory said to be larger", patched(endRecordAt + 12, 100000, 4), "damaged archive"},
        {"a wrong count of entries", patched(endRecordAt + 10, 9, 2), "damaged archive"},
        {"an empty archive", emptyArchive, "archive without info.json"},
        {"bytes, then the end record of an empty archive", joined(bytesOf("no archive"), emptyArchive),
         "damaged archive"},
    };
    for (const Case& c : cases) {
        // Every case reuses one file name, so each write replaces the last.
        writeFile(scratch() / "file.vrlx", c.bytes);
        EXPECT_EQ(outcomeOf(scratch() / "file.vrlx"), c.outcome) << c.name;
    }

    // A damaged entry and a missing file reach the caller with the archive reader's error below the
    // reader's own.
    Bytes corrupt = package;
    // A flipped byte of entry data breaks that entry's CRC, which is reported as a damaged
    // archive.
    corrupt[40] ^= 0xFF; // inside the first entry's data
    writeFile(scratch() / "corrupt.vrlx", corrupt);
    EXPECT_EQ(archiveRefusal(scratch() / "corrupt.vrlx"), ZipArchiveError::Kind::damaged);
    EXPECT_EQ(archiveRefusal(scratch() / "missing.vrlx"), ZipArchiveError::Kind::unreadable);
}

// A FIFO would hold the opener until something wrote into it, and /dev/zero never ends: neither is read,
// as a package, as a DfuSe file or as the help archive, and the FIFO is not even opened. A link to a
// package is a package.
TEST_F(PackageTest, OnlyARegularFileIsOpened) {
    // WatchedFifo records whether anything opened it, so the check below can show that the FIFO
    // was refused without being opened.
    const NolvaneTest::WatchedFifo fifo(scratch() / "fifo.vrlx");
    ASSERT_TRUE(fifo.isMade());
    ASSERT_TRUE(NolvaneTest::makeLink(fifo.path(), scratch() / "link to fifo.vrlx"));
    ASSERT_TRUE(NolvaneTest::makeLink("/dev/zero", scratch() / "zero.vrlx"));
    markRom();
    // The FIFO, a link to it and a link to /dev/zero are each refused as unreadable, both by the
    // opener and by unpack.
    for (const fs::path& file : {fifo.path(), scratch() / "link to fifo.vrlx", scratch() / "zero.vrlx"}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(archiveRefusal(file), ZipArchiveError::Kind::unreadable);
        EXPECT_THROW(ZipArchive::unpack(file, scratch() / "help"), ZipArchiveError);
    }
    EXPECT_FALSE(fifo.wasOpened());
    EXPECT_TRUE(romStillMarked());
    // The refused unpack did not even create its target folder.
    EXPECT_FALSE(fs::exists(scratch() / "help"));

    // A link to a regular package is followed and opens as a package.
    ASSERT_TRUE(NolvaneTest::makeLink(write(SignedPackage{}), scratch() / "link.vrlx"));
    EXPECT_TRUE(std::dynamic_pointer_cast<HidFile>(DeviceUtils::parseRomFile(scratch() / "link.vrlx")));
}

TEST_F(PackageTest, KeyAndSignatureFilesThatCannotBeUsed) {
    const fs::path package = write(SignedPackage{});
    const auto open = [&] { DeviceUtils::parseRomFile(package); };
    // A missing public key ends in singedError with the filesystem error as its cause.
    fs::remove(bundle() / "AppPublic.pem");
    auto error = failureOf(open);
    EXPECT_TRUE(error && *error == VrlxFileReadError::singedError);
    EXPECT_TRUE(causedBy<fs::filesystem_error>(error));

    writeFile(bundle() / "AppPublic.pem",
              bytesOf("-----BEGIN PUBLIC KEY-----\nnonsense\n-----END PUBLIC KEY-----\n"));
    error = failureOf(open);
    EXPECT_TRUE(error && *error == VrlxFileReadError::singedError);
    EXPECT_TRUE(causedBy<CryptoError>(error));

    // An elliptic-curve key is no RSA key, whatever it would say about the signature.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), ec.get());
    char* pem = nullptr;
    // The memory BIO's data is not NUL-terminated, so the returned length bounds the string_view.
    const long size = BIO_get_mem_data(bio.get(), &pem);
    writeFile(bundle() / "AppPublic.pem",
              NvKit::asBytes(std::string_view(pem, static_cast<std::size_t>(size))));
    error = failureOf(open);
    EXPECT_TRUE(error && *error == VrlxFileReadError::singedError);
    EXPECT_TRUE(causedBy<CryptoError>(error));

    writeFile(bundle() / "AppPublic.pem", NvKit::asBytes(TestKey::shared().publicPem()));
    ZipArchive::Files entries = ZipArchive::readFiles(package);
    // The archive is rebuilt with each entry unchanged except sig.bin. An empty, an all-zero
    // 256-byte and a 3-byte signature are each refused.
    for (const auto& signature : {Bytes{}, Bytes(256, 0), Bytes(3, 1)}) {
        std::vector<ZipEntry> zip;
        for (const auto& [name, bytes] : entries) {
            zip.push_back({name, name == "sig.bin" ? signature : bytes, {}});
        }
        writeZip(scratch() / "resigned.vrlx", zip);
        EXPECT_EQ(refusalOf(scratch() / "resigned.vrlx"), VrlxFileReadError::singedError) << signature.size();
    }
}

TEST_F(PackageTest, AnUnpackedFolderCanBeReadAndIsKept) {
    const fs::path package = write(SignedPackage{});
    const fs::path folder = scratch() / "unpacked";
    // Unpacks the package by hand into a folder, which parseHidFile reads in place of an archive.
    for (const auto& [name, bytes] : ZipArchive::readFiles(package)) {
        writeFile(folder / name, bytes);
    }
    const auto file = HidUtils::parseHidFile(folder, package);
    ASSERT_TRUE(file);
    // The original path is still the package, and rom receives the signed files; the unpacked
    // folder is kept.
    EXPECT_EQ(file->romPath().origPath(), package);
    EXPECT_EQ(filesBelow(rom()), (std::set<std::string>{"info.json", "sig.bin", "rom/2.hex"}));
    EXPECT_TRUE(fs::exists(folder / "info.json"));

    fs::remove(folder / "sig.bin");
    auto error = failureOf([&] { HidUtils::parseHidFile(folder, package); });
    EXPECT_TRUE(error && *error == VrlxFileReadError::singedError);
    EXPECT_TRUE(causedBy<fs::filesystem_error>(error));
    fs::remove(folder / "info.json");
    // With both files gone the error becomes readConfigFileError, so info.json is read before the
    // signature is checked.
    error = failureOf([&] { HidUtils::parseHidFile(folder, package); });
    EXPECT_TRUE(error && *error == VrlxFileReadError::readConfigFileError);
    EXPECT_TRUE(causedBy<fs::filesystem_error>(error));
    error = failureOf([&] { HidUtils::parseHidFile(scratch() / "nothing-here", package); });
    EXPECT_TRUE(error && *error == VrlxFileReadError::readRomDataError);
    EXPECT_TRUE(causedBy<fs::filesystem_error>(error));
}

TEST_F(PackageTest, ARomFolderThatCannotBePreparedIsATemporaryPathError) {
    const fs::path package = write(SignedPackage{});
    writeFile(scratch() / "plain-file", bytesOf("x"));
    // The caches folder now points at a plain file, so the rom folder cannot be made. The override
    // holds while unusable lives.
    const auto unusable = PathUtils::cachesFolderOverride().overrideWith(scratch() / "plain-file");
    EXPECT_EQ(refusalOf(package), VrlxFileReadError::createTempPathError);
}

} // namespace
