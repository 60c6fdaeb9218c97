/*
 * Wraps OpenSSL's EVP calls. Digests and AES-256-CBC each go through one helper, and RSA
 * verification decodes a PEM key and then runs a digest-verify. Every OpenSSL object is held in a
 * unique_ptr with a matching free functor, so each exit path releases it. The failure paths clear
 * OpenSSL's thread error queue, so stale errors do not turn up in later messages.
 */
#include "NvKit/Source/Utils/ResourcesUtils/CryptoUtils.h"

#include <QByteArray>
#include <climits>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace NvKit {

namespace {

using Plinthkit::Bytes;
using Plinthkit::ByteView;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DecoderFree {
    void operator()(OSSL_DECODER_CTX* decoder) const { OSSL_DECODER_CTX_free(decoder); }
};

// Only the earliest queued error goes into the message; the whole queue is then cleared so later
// calls start clean.
std::string lastOpenSslError(const char* what) {
    std::string text = what;
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        text += ": ";
        text += reason;
    }
    ERR_clear_error();
    return text;
}

template <std::size_t N> std::array<std::uint8_t, N> digest(const EVP_MD* type, ByteView data) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    // A length other than N would mean the template was paired with the wrong digest, so that case
    // is treated as a failure too.
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, type, nullptr) != 1 || length != N) {
        throw CryptoError(lastOpenSslError("digest failed"));
    }
    return out;
}

std::optional<Bytes> runCipher(bool encrypt, ByteView input, ByteView key, ByteView iv) {
    // The INT_MAX bound keeps input.size() + 32 within int, because EVP_CipherUpdate counts bytes
    // in int.
    if (key.size() != 32 || iv.size() != 16 || input.size() > static_cast<std::size_t>(INT_MAX) - 32) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                                      encrypt ? 1 : 0) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // CBC with padding never yields more than one block beyond the input, so 32 spare bytes are
    // enough; for example, 20 bytes of plaintext encrypt to 32 bytes.
    Bytes out(input.size() + 32);
    int written = 0;
    int last = 0;
    const bool ok = EVP_CipherUpdate(context.get(), out.data(), &written, input.data(),
                                     static_cast<int>(input.size())) == 1 &&
                    EVP_CipherFinal_ex(context.get(), out.data() + written, &last) == 1;
    if (!ok) {
        // On a bad padding, some plaintext may already sit in out, so the whole buffer is wiped.
        OPENSSL_cleanse(out.data(), out.size());
        ERR_clear_error();
        return std::nullopt;
    }
    // Wipe the slack beyond the result so no plaintext lingers in the freed tail.
    const std::size_t size = static_cast<std::size_t>(written + last);
    OPENSSL_cleanse(out.data() + size, out.size() - size);
    out.resize(size);
    return out;
}

} // namespace

CryptoUtils::Md5 CryptoUtils::md5(ByteView data) {
    return digest<16>(EVP_md5(), data);
}

CryptoUtils::Sha256 CryptoUtils::sha256(ByteView data) {
    return digest<32>(EVP_sha256(), data);
}

std::string CryptoUtils::hex(ByteView data) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                   static_cast<qsizetype>(data.size()))
        .toHex()
        .toStdString();
}

std::optional<Bytes> CryptoUtils::aes256CbcDecrypt(ByteView ciphertext, ByteView key, ByteView iv) {
    return runCipher(false, ciphertext, key, iv);
}

Bytes CryptoUtils::aes256CbcEncrypt(ByteView plaintext, ByteView key, ByteView iv) {
    auto out = runCipher(true, plaintext, key, iv);
    if (!out) {
        throw CryptoError("encryption failed");
    }
    return *out;
}

bool CryptoUtils::verifyRsaSha256(std::string_view publicKeyPem, ByteView message, ByteView signature) {
    EVP_PKEY* loaded = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&loaded, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (!decoder) {
        throw CryptoError(lastOpenSslError("cannot make a key decoder"));
    }
    const auto* data = reinterpret_cast<const unsigned char*>(publicKeyPem.data());
    std::size_t length = publicKeyPem.size();
    if (OSSL_DECODER_from_data(decoder.get(), &data, &length) != 1 || loaded == nullptr) {
        throw CryptoError(lastOpenSslError("the key file holds no RSA public key"));
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(loaded);
    // A decoded key of any other type is rejected, so the padding setup below only ever meets an
    // RSA key.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        throw CryptoError("the key file holds no RSA public key");
    }

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;
    // keyContext belongs to context and is freed with it, so it gets no unique_ptr of its own.
    if (!context ||
        EVP_DigestVerifyInit_ex(context.get(), &keyContext, "SHA256", nullptr, nullptr, key.get(), nullptr) !=
            1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) {
        throw CryptoError(lastOpenSslError("cannot set up the signature check"));
    }
    const int result =
        EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size());
    // A mismatched or malformed signature leaves errors queued; clearing them keeps a plain false
    // from polluting later reports.
    ERR_clear_error();
    return result == 1;
}

} // namespace NvKit
