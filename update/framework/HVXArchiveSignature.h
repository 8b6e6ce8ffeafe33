#pragma once
/*
 * Detached Ed25519 signatures of update archives, in libsodium's multi-part form (the archive is
 * hashed as it is streamed, so its size does not matter). Keys and signatures travel as base64.
 */
#include <QString>

#include "platform/foundation/HVXError.h"

namespace HVXArchiveSignature {

// Whether the file at path carries signature by publicKey; false with an HVXSignatureError
// for a missing or malformed key or signature, an unreadable file or a mismatch.
bool verifyFile(const QString& path, const QString& signatureBase64, const QString& publicKeyBase64,
                HVXError* error);

}  // namespace HVXArchiveSignature
