#pragma once

// An RSA key pair made at run time, to sign test packages with; no private key is ever stored.

#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"
#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <string>
#include <string_view>

namespace NvKitTest {

class TestKey {
public:
    explicit TestKey(int bits = 2048)
        : key(EVP_RSA_gen(static_cast<unsigned>(bits))) {}
    TestKey(const TestKey&) = delete;
    ~TestKey() { EVP_PKEY_free(key); }

    std::string publicPem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(size));
    }

    Plinthkit::Bytes sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_PKEY_CTX* keyContext = nullptr;
        EVP_DigestSignInit_ex(context.get(), &keyContext, "SHA256", nullptr, nullptr, key, nullptr);
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING);
        std::size_t size = 0;
        const auto data = NvKit::asBytes(message);
        EVP_DigestSign(context.get(), nullptr, &size, data.data(), data.size());
        Plinthkit::Bytes signature(size);
        EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size());
        signature.resize(size);
        return signature;
    }

    // One key pair per test program: RSA key generation is the slow part of these tests.
    static const TestKey& shared() {
        static const TestKey instance;
        return instance;
    }
    static const TestKey& other() {
        static const TestKey instance;
        return instance;
    }

private:
    EVP_PKEY* key;
};

} // namespace NvKitTest
