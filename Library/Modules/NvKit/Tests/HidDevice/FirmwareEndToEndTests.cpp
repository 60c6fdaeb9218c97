// From the file the user picks to the bytes in the device: a signed package is opened by the firmware file
// opener, matched against an emulated HID device, downloaded, and the device's flash then holds exactly
// the package's images.

#include "Emulator/DeviceFlash.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Utils/UsbUtils/DeviceUtils.h"
#include "NvKit/Source/Utils/UsbUtils/StHidDownload.h"
#include "NvKit/Tests/HidDevice/EmulatedBus.h"
#include "NvKit/Tests/RomFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace NvKit::Testing {
namespace {

using Emulator::DeviceFlash;
using Emulator::FlashSetup;
using Emulator::ResetBehaviour;
using NvKitTest::bytesOf;
using NvKitTest::TestKey;

// The key is 32 characters, the AES-256 key length, and the IV 16, one AES block. SetUp writes
// both into installation.json, the same pair record() encrypts with, so the encrypted record can
// be decrypted during the download.
constexpr const char* recordKey = "0123456789abcdefghijklmnopqrstuv";
constexpr const char* recordIv = "IV-for-the-test!";
// SetUp writes this as program_final_tag and the test gives it to the emulated flash too, so the
// program-final request carries the tag that flash expects.
constexpr const char* tag = "TESTTAG";
constexpr std::uint32_t base = 0x0800'4000;

// Byte i is seed * 31 + i * 7 modulo 256: seed 1 gives 31, 38, 45, …. Each seed gives other bytes,
// so a record written in the wrong place shows up in the flash comparison.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    }
    return bytes;
}

// An encrypted record stores the AES-256-CBC cipher of the hexadecimal text of `data`. len stays
// the length of the plain bytes, 53 for the middle record, whatever the stored cipher's length.
QJsonObject record(std::uint32_t addr, const Bytes& data, bool encrypted) {
    Bytes stored = data;
    if (encrypted) {
        const std::string text = CryptoUtils::hex(data);
        stored = CryptoUtils::aes256CbcEncrypt(asBytes(text), asBytes(recordKey), asBytes(recordIv));
    }
    const QByteArray raw(reinterpret_cast<const char*>(stored.data()), static_cast<qsizetype>(stored.size()));
    return QJsonObject{{"addr", static_cast<double>(addr)},
                       {"len", static_cast<double>(data.size())},
                       {"encryptid", encrypted ? 7 : 0},
                       {"data", QString::fromLatin1(raw.toBase64())}};
}

class FirmwareEndToEnd : public EmulatedBus {
protected:
    // The override members are initialised before SetUp runs, so these files land in the folder
    // that already stands in for the main bundle.
    void SetUp() override {
        NvKitTest::writeFile(resources() / "AppPublic.pem", asBytes(TestKey::shared().publicPem()));
        NvKitTest::writeFile(resources() / "installation.json",
                             bytesOf(std::string("{\"record_key\":\"") + recordKey + "\",\"record_iv\":\"" +
                                     recordIv + "\",\"program_final_tag\":\"" + tag + "\"}"));
    }

    // A package for the emulated model, signed with the test key, holding `files` by content kind.
    std::filesystem::path writePackage(const std::map<std::string, Bytes>& files) const {
        // For kinds "2" and "4" this builds "2","4". A std::map walks its keys in order, so the
        // content list, the digests and the zip entries below all follow one order.
        std::string content;
        for (const auto& [kind, bytes] : files) {
            content += (content.empty() ? "\"" : ",\"") + kind + "\"";
        }
        const std::string info =
            R"({"version":1,"rom":{"version":"2.0.1","model_ids":[257],)"
            R"("product_model":"EMU-1","product_name":"Emulated vaporiser","content":[)" +
            content + "]}}";
        // The signed text is the hex SHA-256 of info.json followed by that of each image, in the
        // same key order. sig.bin holds its signature by the test key whose public half SetUp
        // wrote as AppPublic.pem.
        std::string hashText = CryptoUtils::hex(CryptoUtils::sha256(asBytes(info)));
        for (const auto& [kind, bytes] : files) {
            hashText += CryptoUtils::hex(CryptoUtils::sha256(bytes));
        }
        std::vector<NvKitTest::ZipEntry> entries{{"info.json", bytesOf(info), {}},
                                                 {"sig.bin", TestKey::shared().sign(hashText), {}}};
        for (const auto& [kind, bytes] : files) {
            entries.push_back({"rom/" + kind + ".hex", bytes, {}});
        }
        const auto file = std::filesystem::path(scratch.path().toStdString()) / "firmware.vrlx";
        NvKitTest::writeZip(file, entries);
        return file;
    }

    std::filesystem::path resources() const { return std::filesystem::path(bundle.path().toStdString()); }

    QTemporaryDir bundle;
    QTemporaryDir caches;
    QTemporaryDir scratch;
    // Declared after the temporary folders, because members are initialised in declaration order
    // and resources() reads bundle's path.
    const Plinthkit::Override<std::optional<std::filesystem::path>> resourcesFolder =
        PathUtils::mainBundleOverride().overrideWith(resources());
    const Plinthkit::Override<std::optional<std::filesystem::path>> cachesFolder =
        PathUtils::cachesFolderOverride().overrideWith(caches.path().toStdString());
    const Plinthkit::Override<StHidDownloadSettings> quickErases =
        StHidDownload::settings().overrideWith({11, 1ms});
};

TEST_F(FirmwareEndToEnd, ASignedPackageOpensAndLeavesExactlyItsImagesInTheDevice) {
    // Three records end to end, the middle one encrypted in the file, and an external-flash image.
    const std::vector<std::pair<Bytes, bool>> records = {
        {pattern(48, 1), false}, {pattern(53, 2), true}, {pattern(20, 3), false}};
    Bytes firmware;
    QJsonArray datas;
    // Each record starts where the previous one ended: at base, base + 48 and base + 101, 121
    // bytes in all, which is also the image's len.
    for (const auto& [data, encrypted] : records) {
        datas.append(record(base + static_cast<std::uint32_t>(firmware.size()), data, encrypted));
        Plinthkit::append(firmware, data);
    }
    const QJsonObject image{{"start_addr", static_cast<double>(base)},
                            {"len", static_cast<double>(firmware.size())},
                            {"datas", datas}};
    const QByteArray imageJson = QJsonDocument(image).toJson(QJsonDocument::Compact);
    const Bytes external = pattern(105, 9);
    const auto file = writePackage({{"2", Bytes(imageJson.begin(), imageJson.end())}, {"4", external}});

    const auto rom = DeviceUtils::parseRomFile(file);
    ASSERT_TRUE(rom);
    ASSERT_TRUE(dynamic_cast<const HidFile*>(rom.get()));

    DeviceState state;
    // The device comes back from each reset on the same node after one enumeration without it.
    state.reset = {ResetBehaviour::Return::sameNode, false, 1};
    device = std::make_shared<DeviceEmulator>(state);
    FlashSetup setup;
    setup.programFinalTag = tag;
    // Installing the flash before plugging lets identification see the device with it; its tag
    // equals the one in installation.json.
    const auto flash = DeviceFlash::install(*device, setup);
    path = bus.plug(device);
    const auto hid = HidUtils::getDevice(path);
    ASSERT_TRUE(hid);
    ASSERT_TRUE(rom->isMatch(*hid));

    // download writes the internal-flash image and downloadBin the external one, both from the one
    // opened package.
    ASSERT_EQ(failureOf(hid->download(rom)), std::nullopt);
    ASSERT_EQ(failureOf(hid->downloadBin(rom)), std::nullopt);

    const DeviceState after = device->snapshot();
    EXPECT_EQ(DeviceFlash::internalBytes(after, setup, base, firmware.size()), firmware);
    // Nothing around the image was touched.
    EXPECT_EQ(DeviceFlash::internalBytes(after, setup, base - 16, 16), Bytes(16, setup.oldContent));
    EXPECT_EQ(
        DeviceFlash::internalBytes(after, setup, base + static_cast<std::uint32_t>(firmware.size()), 16),
        Bytes(16, setup.oldContent));
    const auto digest = CryptoUtils::md5(external);
    // The external flash begins with the 16-byte MD5 digest of its image; the image itself follows
    // the header of ExFlashHeader::size bytes.
    EXPECT_EQ(DeviceFlash::externalBytes(after, 0, 16), Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(DeviceFlash::externalBytes(after, StHidDownload::ExFlashHeader::size, external.size()),
              external);
    // No flash request was refused, and the device ends back in its application.
    EXPECT_EQ(flash->counters().refused, 0);
    EXPECT_TRUE(flash->applicationValid());
    EXPECT_EQ(hid->state(), NvDeviceState::app);
}

} // namespace
} // namespace NvKit::Testing
