#pragma once

// Fixtures for the firmware file tests: a private cache and resource folder, a test RSA key pair made at
// run time, signed packages written with libzip, DfuSe files built from the format.

#include "NvKit/Source/Model/Device/NvIDevice.h"
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/ZipArchive.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"
#include "TestKey.h"
#include "ZipFixtures.h"

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace NvKitTest {

namespace fs = std::filesystem;
using Plinthkit::Bytes;

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline void writeFile(const fs::path& file, Plinthkit::ByteView bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below `folder`, as paths relative to it.
inline std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_directory()) {
            names.insert(fs::relative(entry.path(), folder).generic_string());
        }
    }
    return names;
}

// A firmware package as the signing tool makes it, with switches for the ways a package goes wrong.
struct SignedPackage {
    int version = 1;
    std::string romVersion = "1.0.3";
    std::string modelIds = "[14]";
    std::vector<std::string> content = {"2"};
    std::map<std::string, Bytes> images = {{"2", bytesOf("{\"start_addr\":0,\"len\":0,\"datas\":[]}")}};
    std::optional<std::string> infoOverride; // the whole info.json text, when set
    std::vector<ZipEntry> extraEntries;
    const TestKey* key = &TestKey::shared();
    bool appendVersionToHash = true; // false: sign as if the version never joined the hash text
    // Applied after signing.
    std::function<void(std::string& info, std::map<std::string, Bytes>& images)> tamper;

    std::string info() const {
        if (infoOverride) {
            return *infoOverride;
        }
        std::string list;
        for (const auto& kind : content) {
            list += (list.empty() ? "\"" : ",\"") + kind + "\"";
        }
        return "{\"version\":" + std::to_string(version) + ",\"rom\":{\"version\":\"" + romVersion +
               "\",\"model_ids\":" + modelIds +
               ",\"product_model\":\"NV-Model\",\"product_name\":\"Nolvane Test\",\"content\":[" + list +
               "]}}";
    }

    std::string hashText(const std::string& infoText, const std::map<std::string, Bytes>& files) const {
        std::string text = NvKit::CryptoUtils::hex(NvKit::CryptoUtils::sha256(NvKit::asBytes(infoText)));
        auto sorted = content;
        std::sort(sorted.begin(), sorted.end());
        for (const auto& kind : sorted) {
            if (auto found = files.find(kind); found != files.end()) {
                text += NvKit::CryptoUtils::hex(NvKit::CryptoUtils::sha256(found->second));
            }
        }
        if (version >= 2 && appendVersionToHash) {
            text += std::to_string(version);
        }
        return text;
    }

    void write(const fs::path& file) const {
        std::string infoText = info();
        auto files = images;
        const Bytes signature = key->sign(hashText(infoText, files));
        if (tamper) {
            tamper(infoText, files);
        }
        std::vector<ZipEntry> entries{
            {"info.json", bytesOf(infoText), {}}, {"sig.bin", signature, {}}, {"rom/", {}, {}}};
        for (const auto& [kind, bytes] : files) {
            entries.push_back({"rom/" + kind + ".hex", bytes, {}});
        }
        entries.insert(entries.end(), extraEntries.begin(), extraEntries.end());
        writeZip(file, entries);
    }
};

// A DfuSe file: prefix, a target prefix with its name, an image body and the DFU suffix.
struct DfuSeFileBuilder {
    std::uint16_t bcdDevice = 0x0385;
    std::optional<std::string> targetName = std::nullopt; // written with its zero byte
    bool withSuffix = true;

    Bytes build() const {
        Bytes file = bytesOf("DfuSe");
        file.push_back(1);
        Plinthkit::append(file, std::uint32_t{0}); // image size, not read
        file.push_back(1);                         // target count
        Bytes target = bytesOf("Target");
        target.push_back(0); // alternate setting
        Plinthkit::append(target, std::uint32_t{targetName ? 1u : 0u});
        Bytes name(255, 0);
        if (targetName) {
            std::copy(targetName->begin(), targetName->end(), name.begin());
        }
        Plinthkit::append(target, name);
        Plinthkit::append(target, std::uint32_t{8}); // target size
        Plinthkit::append(target, std::uint32_t{1}); // elements
        Plinthkit::append(target, std::uint32_t{0x08000000});
        Plinthkit::append(target, std::uint32_t{4});
        Plinthkit::append(target, Bytes{0xDE, 0xAD, 0xBE, 0xEF});
        Plinthkit::append(file, target);
        if (withSuffix) {
            Plinthkit::append(file, bcdDevice);
            Plinthkit::append(file, std::uint16_t{0xDF11});
            Plinthkit::append(file, std::uint16_t{0x0483});
            Plinthkit::append(file, std::uint16_t{0x011A});
            Plinthkit::append(file, bytesOf("UFD"));
            file.push_back(16);
            Plinthkit::append(file, std::uint32_t{0}); // CRC, not checked
        }
        return file;
    }
};

// A device of a given kind and model, to match firmware files against.
class MatchDevice : public NvKit::NvIDevice {
public:
    MatchDevice(NvKit::UsbType usb, int modelId, NvKit::HidDeviceType mcu)
        : NvIDevice(modelId, QStringLiteral("path"), QSizeF(64, 48), QStringLiteral("M"), QStringLiteral("N"),
                    0, mcu, NvKit::NvDeviceFunction::allFalse(),
                    NvKit::NvDeviceMaxMinParameter::defaultValue())
        , usb(usb) {}
    NvKit::UsbType usbType() const override { return usb; }

private:
    NvKit::UsbType usb;
};

// A test with its own cache folder (so its own working folder) and its own resource folder holding the
// test key, test installation settings and a device description file.
class RomFileTest : public ::testing::Test {
protected:
    static constexpr const char* recordKey = "0123456789abcdefghijklmnopqrstuv";
    static constexpr const char* recordIv = "IV-for-the-test!";

    void SetUp() override {
        ASSERT_TRUE(caches.isValid() && bundleDir.isValid() && scratchDir.isValid());
        writeFile(bundle() / "AppPublic.pem", NvKit::asBytes(TestKey::shared().publicPem()));
        writeFile(bundle() / "installation.json",
                  bytesOf(std::string("{\"record_key\":\"") + recordKey + "\",\"record_iv\":\"" + recordIv +
                          "\",\"program_final_tag\":\"TESTTAG\"}"));
        writeFile(bundle() / "DevicesInfos.json",
                  bytesOf(R"({"infors":[{"model_id":14,"series":"Series 14","prod_name":"Nolvane 14"},)"
                          R"({"model_id":32,"series":7}]})"));
    }

    fs::path bundle() const { return fs::path(bundleDir.path().toStdString()); }
    fs::path scratch() const { return fs::path(scratchDir.path().toStdString()); }
    fs::path work() const { return fs::path(caches.path().toStdString()) / "work"; }
    fs::path rom() const { return work() / "rom"; }

    // Leaves a file in "rom" as an earlier open would have, to see whether an attempt cleared it.
    void markRom() { writeFile(rom() / "earlier.hex", bytesOf("earlier")); }
    bool romStillMarked() const { return filesBelow(rom()) == std::set<std::string>{"earlier.hex"}; }

    // Everything in the working folder outside "rom".
    std::set<std::string> workOutsideRom() const {
        std::set<std::string> outside;
        for (const auto& name : filesBelow(work())) {
            if (name.rfind("rom/", 0) != 0) {
                outside.insert(name);
            }
        }
        return outside;
    }

    QTemporaryDir caches;
    QTemporaryDir bundleDir;
    QTemporaryDir scratchDir;
    const Plinthkit::Override<std::optional<fs::path>> cachesFolder =
        NvKit::PathUtils::cachesFolderOverride().overrideWith(fs::path(caches.path().toStdString()));
    const Plinthkit::Override<std::optional<fs::path>> resources =
        NvKit::PathUtils::mainBundleOverride().overrideWith(bundle());
};

} // namespace NvKitTest
