#pragma once

// An unpacked firmware package as the package reader leaves it in the working folder (rom/<n>.hex beside
// nothing else the downloads read), and a resource folder with the installation settings the downloads
// need. Written by the tests and the download benchmark; no signature, since the downloads never look at
// one.

#include "NvKit/Source/Model/Device/HidDeviceType.h"
#include "NvKit/Source/Model/RomFile/HidFile.h"
#include "NvKit/Source/Model/RomFile/RomPath.h"
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace NvKit::Testing {

struct ImageRecord {
    std::uint32_t addr;
    Plinthkit::Bytes data;
    bool encrypted = false;
};

class FirmwarePackage {
public:
    static constexpr const char* recordKey = "0123456789abcdefghijklmnopqrstuv";
    static constexpr const char* recordIv = "IV-for-the-test!";
    static constexpr const char* tag = "TESTTAG";

    // Points the resource folder at a folder of its own, holding the installation settings, while it lives.
    FirmwarePackage() { writeInstallation(tag); }
    FirmwarePackage(const FirmwarePackage&) = delete;
    FirmwarePackage& operator=(const FirmwarePackage&) = delete;

    void writeInstallation(const std::string& programFinalTag) const {
        write(bundle() / "installation.json", installationFile(programFinalTag));
    }

    // The installation settings file with the record key, its initialisation vector and `programFinalTag`.
    static QByteArray installationFile(const std::string& programFinalTag = tag) {
        const QJsonObject settings{{"record_key", recordKey},
                                   {"record_iv", recordIv},
                                   {"program_final_tag", QString::fromStdString(programFinalTag)}};
        return QJsonDocument(settings).toJson();
    }

    // The ROM image file of `kind`: its start address, length and records; encrypted records carry the
    // hexadecimal text of their bytes under the record key.
    void writeImage(HidDeviceType kind, std::uint32_t startAddr, std::uint32_t len,
                    const std::vector<ImageRecord>& records) const {
        writeContent(kind, imageFile(startAddr, len, records));
    }

    // The bytes of such a ROM image file.
    static QByteArray imageFile(std::uint32_t startAddr, std::uint32_t len,
                                const std::vector<ImageRecord>& records) {
        QJsonArray datas;
        for (const auto& record : records) {
            QByteArray raw(reinterpret_cast<const char*>(record.data.data()),
                           static_cast<qsizetype>(record.data.size()));
            if (record.encrypted) {
                const std::string text = CryptoUtils::hex(record.data);
                const auto cipher =
                    CryptoUtils::aes256CbcEncrypt(asBytes(text), asBytes(recordKey), asBytes(recordIv));
                raw = QByteArray(reinterpret_cast<const char*>(cipher.data()),
                                 static_cast<qsizetype>(cipher.size()));
            }
            datas.append(QJsonObject{{"addr", static_cast<double>(record.addr)},
                                     {"len", static_cast<double>(record.data.size())},
                                     {"encryptid", record.encrypted ? 1 : 0},
                                     {"data", QString::fromLatin1(raw.toBase64())}});
        }
        const QJsonObject image{{"start_addr", static_cast<double>(startAddr)},
                                {"len", static_cast<double>(len)},
                                {"datas", datas}};
        return QJsonDocument(image).toJson(QJsonDocument::Compact);
    }

    void writeContent(HidDeviceType kind, const QByteArray& bytes) const {
        write(romPath().binPath(kind), bytes);
    }
    void writeContent(HidDeviceType kind, Plinthkit::ByteView bytes) const {
        writeContent(kind, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size())));
    }

    std::shared_ptr<const HidFile> file(std::vector<HidDeviceType> contents = {
                                            HidDeviceType::stHid, HidDeviceType::exFlashBin}) const {
        return HidFile::create(romPath(), QStringLiteral("1.0.0"), {0x0101}, QStringLiteral("EMU-1"),
                               QStringLiteral("Emulated vaporiser"), std::move(contents));
    }

    RomPath romPath() const { return RomPath(RomType::vrlx, root() / "package.vrlx", root() / "rom"); }

    // Removes the package's folder now: a death test's child ends by _Exit, which destroys nothing.
    void remove() { folder.remove(); }

private:
    std::filesystem::path root() const { return std::filesystem::path(folder.path().toStdString()); }
    std::filesystem::path bundle() const { return root() / "bundle"; }

    static void write(const std::filesystem::path& file, const QByteArray& bytes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
    }

    QTemporaryDir folder;
    const Plinthkit::Override<std::optional<std::filesystem::path>> resources =
        PathUtils::mainBundleOverride().overrideWith(bundle());
};

} // namespace NvKit::Testing
