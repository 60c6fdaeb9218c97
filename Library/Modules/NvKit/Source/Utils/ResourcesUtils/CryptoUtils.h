#pragma once

// Digests, record decryption and package signature checks over OpenSSL 3's EVP interface.

#include "Plinthkit/Source/CommonUtil/ByteBuffer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace NvKit {

// OpenSSL itself failed (a key that does not load, a context that cannot be made). A signature that
// simply does not verify is no CryptoError.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CryptoUtils {
public:
    CryptoUtils() = delete;

    using Md5 = std::array<std::uint8_t, 16>;
    using Sha256 = std::array<std::uint8_t, 32>;

    static Md5 md5(Plinthkit::ByteView data);
    static Sha256 sha256(Plinthkit::ByteView data);
    // Two lower-case hexadecimal digits per byte.
    static std::string hex(Plinthkit::ByteView data);

    // AES-256-CBC with PKCS #7 padding. None when the key or vector has the wrong length, or the
    // ciphertext or its padding is bad.
    static std::optional<Plinthkit::Bytes> aes256CbcDecrypt(Plinthkit::ByteView ciphertext,
                                                            Plinthkit::ByteView key, Plinthkit::ByteView iv);
    // Test and tool side of the same cipher.
    static Plinthkit::Bytes aes256CbcEncrypt(Plinthkit::ByteView plaintext, Plinthkit::ByteView key,
                                             Plinthkit::ByteView iv);

    // Whether `signature` is an RSASSA-PKCS1-v1_5 signature with SHA-256 of `message` under the RSA public
    // key in `publicKeyPem` ("PUBLIC KEY" or "RSA PUBLIC KEY"). Only a verification that returns exactly 1
    // counts. Throws CryptoError when the PEM text holds no RSA public key or OpenSSL fails.
    static bool verifyRsaSha256(std::string_view publicKeyPem, Plinthkit::ByteView message,
                                Plinthkit::ByteView signature);
};

inline Plinthkit::ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace NvKit
