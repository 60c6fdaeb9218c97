// A firmware package is whatever file the user picks. Its entries come in as text: entries apart by a line
// "--", each its name on the first line and its content after it. An input whose first entry is named
// "#sign" is signed here as the signing tool would sign it, so the reader gets past its signature check
// and installs the package. Whatever the entries, the reader gives a file or one of its errors (no other
// exception); a file only for a package signed with the key, holding in "rom" exactly the bytes that were
// signed.
#include "../TestKey.h"
#include "NvKit/Source/Model/NvError.h"
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/UsbUtils/PackageReader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Plinthkit::Bytes;

constexpr std::string_view separator = "\n--\n";
constexpr std::string_view signMark = "#sign";

// A caches folder and a resource folder of the fuzzer's own, with the public half of its key.
struct Installation {
    Installation() {
        if (!caches.isValid() || !bundle.isValid()) {
            std::abort();
        }
        std::ofstream(fs::path(bundle.path().toStdString()) / "AppPublic.pem") << key.publicPem();
    }

    QTemporaryDir caches;
    QTemporaryDir bundle;
    const Plinthkit::Override<std::optional<fs::path>> cachesFolder =
        NvKit::PathUtils::cachesFolderOverride().overrideWith(caches.path().toStdString());
    const Plinthkit::Override<std::optional<fs::path>> resources =
        NvKit::PathUtils::mainBundleOverride().overrideWith(bundle.path().toStdString());
    NvKitTest::TestKey key;
};

NvKit::ZipArchive::Files entriesOf(std::string_view input) {
    NvKit::ZipArchive::Files entries;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find(separator), input.size());
        const std::string_view entry = input.substr(0, end);
        const std::size_t newline = std::min(entry.find('\n'), entry.size());
        const std::string_view content =
            newline < entry.size() ? entry.substr(newline + 1) : std::string_view();
        entries.emplace(std::string(entry.substr(0, newline)), Bytes(content.begin(), content.end()));
        input.remove_prefix(std::min(end + separator.size(), input.size()));
    }
    return entries;
}

// The hash text as the signing tool makes it from the package's own description.
std::string hashText(const NvKit::ZipArchive::Files& entries) {
    const auto info = entries.find("info.json");
    if (info == entries.end()) {
        return {};
    }
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(info->second.data()),
                                           static_cast<qsizetype>(info->second.size())))
            .object();
    std::vector<std::string> kinds;
    for (const auto& kind : object.value("rom").toObject().value("content").toArray()) {
        kinds.push_back(kind.toString().toStdString());
    }
    std::sort(kinds.begin(), kinds.end());
    std::string text = NvKit::CryptoUtils::hex(NvKit::CryptoUtils::sha256(info->second));
    for (const auto& kind : kinds) {
        if (const auto file = entries.find("rom/" + kind + ".hex"); file != entries.end()) {
            text += NvKit::CryptoUtils::hex(NvKit::CryptoUtils::sha256(file->second));
        }
    }
    if (const auto version = object.value("version").toInteger(0); version >= 2) {
        text += std::to_string(version);
    }
    return text;
}

Bytes readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Installation installation;
    NvKit::ZipArchive::Files entries = entriesOf(std::string_view(reinterpret_cast<const char*>(data), size));
    const bool signedHere = entries.erase(std::string(signMark)) > 0;
    if (signedHere) {
        entries["sig.bin"] = installation.key.sign(hashText(entries));
    }
    const NvKit::ZipArchive::Files sent = entries;
    try {
        const auto file = NvKit::PackageReader::read(std::move(entries), "/picked/firmware.vrlx");
        if (!file) {
            return 0;
        }
        if (!signedHere || readAll(*file->romPath().confPath()) != sent.at("info.json")) {
            std::abort();
        }
        for (const auto kind : file->contents()) {
            if (readAll(file->romPath().binPath(kind)) !=
                sent.at("rom/" + std::to_string(rawValue(kind)) + ".hex")) {
                std::abort();
            }
        }
    } catch (const NvKit::NvError& error) {
        // Every failure of the reader, the file system's and OpenSSL's among them, is one of its cases.
        if (!error.as<NvKit::VrlxFileReadError>()) {
            std::abort();
        }
    }
    return 0;
}
