/*
 * Checks a file against a detached signature and reports the outcome as a bool plus an error that
 * names the failed stage. The key and signature are decoded before the file is opened, then the
 * file is fed to the hash piece by piece and the signature is tested once at the end. No state is
 * kept between calls.
 */
#include "HVXArchiveSignature.h"

#include <sodium.h>

#include <QByteArray>
#include <QFile>
#include <optional>

#include "HVXUpdaterErrors.h"

namespace {

constexpr qint64 kChunkSize = 256 * 1024;

bool fail(HVXError* error, const QString& reason) {
    HVXError::set(error, HVXUpdaterError(
                             HVXSignatureError,
                             QStringLiteral("The update could not be verified: %1.").arg(reason)));
    return false;
}

// The decoded bytes when the text is strict base64 of exactly size bytes.
std::optional<QByteArray> decoded(const QString& text, qsizetype size) {
    // Surrounding white space is allowed, but one bad character inside fails the whole text. The
    // exact size matters because libsodium reads a fixed number of bytes from the bare pointers:
    // 32 for the key, 64 for the signature.
    const auto result = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != size) return std::nullopt;
    return result.decoded;
}

}  // namespace

namespace HVXArchiveSignature {

bool verifyFile(const QString& path, const QString& signatureBase64, const QString& publicKeyBase64,
                HVXError* error) {
    // A repeated call returns 1, which is fine; only a negative result is a failure.
    if (sodium_init() < 0) return fail(error, QStringLiteral("no signature library"));
    const auto key = decoded(publicKeyBase64, crypto_sign_PUBLICKEYBYTES);
    if (!key) return fail(error, QStringLiteral("no valid public key is set"));
    const auto signature = decoded(signatureBase64, crypto_sign_BYTES);
    if (!signature) return fail(error, QStringLiteral("the signature is missing or malformed"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(error, QStringLiteral("unreadable archive"));

    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), kChunkSize);
        // A read error must not pass for the end of the file, or only part of the archive would be
        // hashed.
        if (got < 0) return fail(error, QStringLiteral("unreadable archive"));
        if (got == 0) break;
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                           quint64(got));
    }
    if (crypto_sign_final_verify(&state,
                                 reinterpret_cast<const unsigned char*>(signature->constData()),
                                 reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        return fail(error, QStringLiteral("the signature does not match"));
    return true;
}

}  // namespace HVXArchiveSignature
