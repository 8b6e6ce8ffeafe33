/*
 * Makes a self-signed authority, then a server certificate signed with the authority's key, then
 * three PEM files. Each step needs the one before, and a failure on the way gives empty paths,
 * though files already written stay in the folder. The authority's private key is not written, so
 * nothing more can be signed with it after the call.
 */
#include "HVXTestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// Parses value in OpenSSL's configuration syntax. X509_add_ext stores a copy, so the extension
// made here is freed whether or not it was added.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for name with key, signed by issuerKey (the issuer's certificate, or itself).
Certificate makeCertificate(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                            bool authority, long serial) {
    Certificate certificate(X509_new());
    X509* made = certificate.get();
    // Versions count from zero: 2 stands for X.509 v3, which extensions need.
    X509_set_version(made, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made), serial);
    // Starting an hour back tolerates a clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(made), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made), 24 * 3600);
    X509_set_pubkey(made, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(made), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // Without an issuer the certificate names itself, so the subject has to be set by now.
    X509_set_issuer_name(made, X509_get_subject_name(issuer ? issuer : made));
    // Clients match an IP address against the alternative names, so the CN alone would not do for
    // 127.0.0.1.
    const bool extended =
        authority ? addExtension(made, made, NID_basic_constraints, "critical,CA:TRUE") &&
                        addExtension(made, made, NID_key_usage, "critical,keyCertSign,cRLSign")
                  : addExtension(made, issuer, NID_basic_constraints, "CA:FALSE") &&
                        addExtension(made, issuer, NID_subject_alt_name, "IP:127.0.0.1");
    // The signature covers the fields above, so it comes last; X509_sign returns its size, or 0 on
    // failure.
    if (!extended || X509_sign(made, issuerKey, EVP_sha256()) == 0) return nullptr;
    return certificate;
}

bool writeFile(const QString& path, const std::function<int(FILE*)>& write) {
    FILE* file = fopen(path.toLocal8Bit().constData(), "w");
    if (!file) return false;
    const bool written = write(file) == 1;
    // Closing flushes the buffer and can fail by itself. It stands before written so that the file
    // is closed even after a failed write.
    return fclose(file) == 0 && written;
}

}  // namespace

HVXTestCertificates HVXTestCertificates::makeInFolder(const QString& folder) {
    const Key authorityKey(EVP_EC_gen("P-256"));
    const Key serverKey(EVP_EC_gen("P-256"));
    if (!authorityKey || !serverKey) return {};
    const Certificate authority = makeCertificate("Harmovexia Test Authority", authorityKey.get(),
                                                  nullptr, authorityKey.get(), true, 1);
    if (!authority) return {};
    const Certificate server = makeCertificate("127.0.0.1", serverKey.get(), authority.get(),
                                               authorityKey.get(), false, 2);
    if (!server) return {};
    const QDir dir(folder);
    HVXTestCertificates made{dir.filePath(QStringLiteral("authority.pem")),
                             dir.filePath(QStringLiteral("server.pem")),
                             dir.filePath(QStringLiteral("server-key.pem"))};
    const bool written =
        writeFile(made.authorityPath,
                  [&](FILE* file) { return PEM_write_X509(file, authority.get()); }) &&
        writeFile(made.certificatePath,
                  [&](FILE* file) { return PEM_write_X509(file, server.get()); }) &&
        writeFile(made.keyPath, [&](FILE* file) {
            // No cipher and no passphrase: the key is stored unencrypted and loads without a
            // prompt.
            return PEM_write_PrivateKey(file, serverKey.get(), nullptr, nullptr, 0, nullptr,
                                        nullptr);
        });
    return written ? made : HVXTestCertificates{};
}
