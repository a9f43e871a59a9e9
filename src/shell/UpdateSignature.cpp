/*
 * Checks a detached Ed25519 signature through OpenSSL's EVP interface, returning false as soon as
 * a step fails, while the unique_ptrs free the key and context on every path.
 */
#include "shell/UpdateSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace UpdateSignature {

bool verify(QByteArrayView data, const QByteArray &signature, const QByteArray &publicKeyBase64) {
    // Decoding aborts on any stray character, so whitespace around the key, such as a final
    // newline, is trimmed first.
    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != publicKeySize || signature.size() != signatureSize)
        return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char *>(key.decoded.constData()),
            size_t(key.decoded.size())),
        &EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Ed25519 signs the message itself, so the whole zip is verified in one call.
    static const unsigned char empty = 0;
    // An empty view may hold a null pointer, so a real address goes with the zero length.
    const auto *bytes =
        data.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(data.data());
    // Compared with 1 because errors may be negative, which would read as true.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), bytes, size_t(data.size())) == 1;
}

} // namespace UpdateSignature
