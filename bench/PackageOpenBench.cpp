// Opening a signed firmware package with a 1, 4 or 16 MiB image, against what a shell would do with the
// same archive: `unzip -o` into a folder, then `sha256sum` of its files. Each iteration times both in the
// same run. Counters: "ratio" (open time / shell time) and "peak_MiB" (memory above the baseline while
// opening); scripts/bench holds them against their targets.
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "NvKit/Source/Utils/ResourcesUtils/PathUtils.h"
#include "NvKit/Source/Utils/UsbUtils/DeviceUtils.h"
#include "PeakMemory.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <random>
#include <string>
#include <zip.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Writes the text byte for byte, with no line-ending translation; the temporary stream closes, and
// so flushes, at the end of the statement.
void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Writes a package with an image of `imageMiB` MiB, signed with a fresh key, and installs that key's public
// half as the resource.
void makePackage(const fs::path& package, const fs::path& bundle, std::size_t imageMiB) {
    // Each call makes a fresh 2048-bit RSA key, so each package is signed with its own key; only
    // the public half leaves this function, as PEM text in AppPublic.pem in the bundle folder.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* pem = nullptr;
    // BIO_get_mem_data points pem into the memory BIO's own buffer, so the text is copied into a
    // string before BIO_free releases it.
    const long pemSize = BIO_get_mem_data(bio, &pem);
    writeText(bundle / "AppPublic.pem", std::string(pem, static_cast<std::size_t>(pemSize)));
    BIO_free(bio);

    const std::string info = R"({"version":2,"rom":{"version":"2.1.0","model_ids":[14],)"
                             R"("product_model":"m","product_name":"n","content":["2"]}})";
    // The image holds imageMiB mebibytes, e.g. 4 gives 4,194,304 bytes, filled from a fixed seed
    // so every run builds the same image bytes.
    Plinthkit::Bytes image(imageMiB * 1024 * 1024);
    std::mt19937 random(7);
    for (auto& byte : image) {
        byte = static_cast<std::uint8_t>(random());
    }
    // The signed message joins, in this order, the hex SHA-256 of info.json, the hex SHA-256 of
    // the image and the text "2".
    const std::string hashText = NvKit::CryptoUtils::hex(NvKit::CryptoUtils::sha256(NvKit::asBytes(info))) +
                                 NvKit::CryptoUtils::hex(NvKit::CryptoUtils::sha256(image)) + "2";
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* keyContext = nullptr;
    // The digest is SHA-256, and PKCS#1 v1.5 padding is set on the key context that
    // EVP_DigestSignInit_ex hands back.
    EVP_DigestSignInit_ex(context, &keyContext, "SHA256", nullptr, nullptr, key, nullptr);
    EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING);
    std::size_t size = 0;
    const auto message = NvKit::asBytes(hashText);
    // The first call, with no output buffer, only reports the signature size; the second writes
    // the signature into a buffer of that size.
    EVP_DigestSign(context, nullptr, &size, message.data(), message.size());
    Plinthkit::Bytes signature(size);
    EVP_DigestSign(context, signature.data(), &size, message.data(), message.size());
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);

    int error = 0;
    // ZIP_TRUNCATE replaces any earlier archive at this path; the sources point into info,
    // signature and image, with 0 telling libzip not to free them, so those buffers must live
    // until zip_close writes the archive.
    zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_file_add(archive, "info.json", zip_source_buffer(archive, info.data(), info.size(), 0), 0);
    zip_file_add(archive, "sig.bin", zip_source_buffer(archive, signature.data(), signature.size(), 0), 0);
    zip_dir_add(archive, "rom", 0);
    zip_file_add(archive, "rom/2.hex", zip_source_buffer(archive, image.data(), image.size(), 0), 0);
    zip_close(archive);
}

// The application object is static, so runs for later sizes reuse the one made first.
void openSignedPackage(benchmark::State& state) {
    int argc = 1;
    char name[] = "PackageOpenBench";
    char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    QTemporaryDir caches;
    QTemporaryDir bundle;
    QTemporaryDir scratch;
    const fs::path package = fs::path(scratch.path().toStdString()) / "firmware.vrlx";
    const fs::path unpacked = fs::path(scratch.path().toStdString()) / "unzipped";
    // While these override objects live, the caches and the main bundle resolve to the temporary
    // folders, so the package is read beside the key written for it.
    const auto cachesFolder =
        NvKit::PathUtils::cachesFolderOverride().overrideWith(caches.path().toStdString());
    const auto resources = NvKit::PathUtils::mainBundleOverride().overrideWith(bundle.path().toStdString());
    makePackage(package, fs::path(bundle.path().toStdString()), static_cast<std::size_t>(state.range(0)));
    const std::string shell = "unzip -o -q '" + package.string() + "' -d '" + unpacked.string() +
                              "' && sha256sum '" + unpacked.string() + "/info.json' '" + unpacked.string() +
                              "/sig.bin' '" + unpacked.string() + "/rom/2.hex' > /dev/null";
    // Both ways run once before timing: if the package does not open or the shell command fails,
    // the benchmark is skipped; the shell run also fills the unpacked folder, which -o then
    // overwrites each iteration.
    if (!NvKit::DeviceUtils::parseRomFile(package) || std::system(shell.c_str()) != 0) {
        state.SkipWithError("the package does not open, or unzip/sha256sum failed");
        return;
    }

    double openSeconds = 0;
    double shellSeconds = 0;
    long peakKiB = 0;
    BenchSupport::PeakMemory memory;
    for (auto _ : state) {
        // start() takes a new baseline right before each open, so peak_MiB is the largest rise a
        // single open caused, e.g. 90,000 KiB peak over a 70,000 KiB baseline reads about 19.5
        // MiB.
        memory.start();
        auto start = Clock::now();
        auto file = NvKit::DeviceUtils::parseRomFile(package);
        openSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        peakKiB = std::max(peakKiB, memory.aboveBaselineKiB());
        benchmark::DoNotOptimize(file);

        start = Clock::now();
        int status = std::system(shell.c_str());
        shellSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(status);
    }
    // Both sums cover the same iterations, so this ratio of totals equals the ratio of means;
    // below 1 means opening beat the shell.
    const double ratio = openSeconds / shellSeconds;
    state.counters["open_ms"] = 1000 * openSeconds / static_cast<double>(state.iterations());
    state.counters["shell_ms"] = 1000 * shellSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = ratio;
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

// Each size runs a fixed 20 iterations, and each iteration times both the open and the shell
// command.
BENCHMARK(openSignedPackage)
    ->ArgName("MiB")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
