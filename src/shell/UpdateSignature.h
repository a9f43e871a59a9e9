#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Releases are signed with Ed25519: the detached signature of a zip is its 64
// raw bytes, published beside it as "<zip>.sig"; the public key is the base64
// form of its 32 raw bytes (scripts/sign-release makes both).
namespace UpdateSignature {

inline constexpr qsizetype signatureSize = 64;
inline constexpr qsizetype publicKeySize = 32;

// True only for a well-formed key and a signature of `data` made with its
// private key. Everything else, an empty key included, is false.
bool verify(QByteArrayView data, const QByteArray &signature, const QByteArray &publicKeyBase64);

} // namespace UpdateSignature
