/*
 * Builds what the update tests feed to the unarchiver and the manager, so that no binary fixtures
 * are stored. Entries become an archive through tarGz; a KeyPair signs its bytes; the signature,
 * length and address go into an Item, which appcast turns into the feed. Sandbox supplies the
 * installed program that such an update would replace. Nothing here checks its input, so tests can
 * describe broken or hostile updates as easily as good ones.
 */
#pragma once
/*
 * Fixtures of update tests and benchmarks, made at run time: a signing key pair, tar.gz
 * archives of chosen entries, appcasts, and a sandbox program folder.
 */
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "update/framework/HVXUpdater.h"

namespace HVXUpdateTest {

// An Ed25519 pair made by libsodium; the public half goes into the settings and the secret half
// signs archives.
struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;

    static KeyPair make() {
        KeyPair pair;
        // libsodium writes through plain pointers, so both buffers need their full size
        // beforehand.
        pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        // Only a negative result is a failure; later calls return 1, so any number of pairs can be
        // made.
        if (sodium_init() < 0) return pair;
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
                            reinterpret_cast<unsigned char*>(pair.secretKey.data()));
        return pair;
    }

    QString publicKeyBase64() const { return QString::fromLatin1(publicKey.toBase64()); }

    // The multi-part detached signature of data, base64.
    QString sign(const QByteArray& data) const {
        // libsodium's multi-part signature is computed over a hash of the data and differs from
        // its one-shot signature, so it has to be verified with the multi-part functions too.
        crypto_sign_state state;
        crypto_sign_init(&state);
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.constData()),
                           quint64(data.size()));
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()),
                                 nullptr,
                                 reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return QString::fromLatin1(signature.toBase64());
    }
};

// The constructor is implicit, so tests can write entries as brace lists such as {"a",
// Entry::File, "x"}. The path is kept as given, "../x" included.
struct Entry {
    enum Kind { File, Folder, Symlink, Hardlink, CharacterDevice };
    Entry(QByteArray path, Kind kind = File, QByteArray data = {}, int mode = 0644)
        : path(std::move(path)), kind(kind), data(std::move(data)), mode(mode) {}

    QByteArray path;
    Kind kind;
    // The contents of a file, the target of a link.
    QByteArray data;
    int mode;
};

// Called by libarchive for each block of output. Returning the full length reports that everything
// was taken.
inline la_ssize_t appendTo(archive*, void* output, const void* bytes, size_t length) {
    static_cast<QByteArray*>(output)->append(static_cast<const char*>(bytes), qsizetype(length));
    return la_ssize_t(length);
}

// A gzip-compressed tar archive of the entries, in order.
inline QByteArray tarGz(const QList<Entry>& entries) {
    QByteArray output;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    // Writes plain tar headers and adds extended ones only where an entry needs them.
    archive_write_set_format_pax_restricted(writer);
    // The address of output comes back to appendTo as its second argument, so output must stay in
    // place until the writer is closed.
    archive_write_open(writer, &output, nullptr, &appendTo, nullptr);
    for (const Entry& each : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, each.path.constData());
        archive_entry_set_perm(entry, each.mode);
        switch (each.kind) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size stands in the header before the data, and libarchive accepts no more
                // data than it announces.
                archive_entry_set_size(entry, each.data.size());
                break;
            case Entry::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, each.data.constData());
                break;
            case Entry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                // A hard link is a regular entry that names an earlier path and has no contents of
                // its own.
                archive_entry_set_hardlink(entry, each.data.constData());
                break;
            case Entry::CharacterDevice:
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdev(entry, 0x0103);
                break;
        }
        archive_write_header(writer, entry);
        // Only files have a body; a link's data already went into its header.
        if (each.kind == Entry::File)
            archive_write_data(writer, each.data.constData(), each.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the tar and gzip streams, so output is complete only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return output;
}

// The entries of a good update of the sandbox program.
inline QList<Entry> newProgramEntries() {
    // "share" has no entry of its own, so unpacking has to create it for the files inside. The
    // sandbox's share/old.txt is missing on purpose of comparison: after an install it must be
    // gone.
    return {{"bin", Entry::Folder, {}, 0755},
            {"bin/harmovexia", Entry::File, "new program", 0755},
            {"share/new.txt", Entry::File, "new data"},
            {"share/current", Entry::Symlink, "new.txt"}};
}

// Fields left empty are left out of the feed, which is how tests make items without a signature or
// a required mark.
struct Item {
    Item(QString version, QString url = {}, qint64 length = 0, QString signature = {},
         QString required = {})
        : version(std::move(version)),
          url(std::move(url)),
          length(length),
          signature(std::move(signature)),
          required(std::move(required)) {}

    QString version;
    QString url;
    qint64 length;
    QString signature;
    QString required;
};

// Values are inserted without XML escaping, so they must not contain characters such as & or a
// quote. No items still gives a well-formed feed.
inline QByteArray appcast(const QList<Item>& items) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:hvx=\"urn:harmovexia:update\"><channel>"
        "<title>Harmovexia</title>";
    for (const Item& item : items) {
        xml += "<item><title>Version " + item.version.toUtf8() + "</title>";
        if (!item.version.isEmpty())
            xml += "<hvx:version>" + item.version.toUtf8() + "</hvx:version>";
        if (!item.required.isEmpty())
            xml += "<hvx:required>" + item.required.toUtf8() + "</hvx:required>";
        // Length and signature are attributes of the enclosure, so without an address neither is
        // written.
        if (!item.url.isEmpty()) {
            xml += "<enclosure url=\"" + item.url.toUtf8() + "\" length=\"" +
                   QByteArray::number(item.length) + "\"";
            if (!item.signature.isEmpty())
                xml += " hvx:signature=\"" + item.signature.toUtf8() + "\"";
            xml += " type=\"application/octet-stream\"/>";
        }
        xml += "</item>";
    }
    return xml + "</channel></rss>";
}

// A program folder "App" with bin/harmovexia and share/old.txt, version 1.0, in a folder of
// its own.
class Sandbox {
public:
    Sandbox() {
        QDir(m_root.path()).mkpath(QStringLiteral("App/bin"));
        QDir(m_root.path()).mkpath(QStringLiteral("App/share"));
        write(QStringLiteral("App/bin/harmovexia"), "old program");
        write(QStringLiteral("App/share/old.txt"), "old data");
    }

    QString root() const { return m_root.path(); }
    QString installFolder() const { return m_root.filePath(QStringLiteral("App")); }
    QString program() const { return m_root.filePath(QStringLiteral("App/bin/harmovexia")); }
    // Version 1.0 is what feed items are compared with: 2.0 is an update, 1.0 is not.
    HVXUpdateBundle bundle() const { return {program(), QStringLiteral("1.0")}; }

    QByteArray read(const QString& relative) const {
        QFile file(m_root.filePath(relative));
        // A missing file reads as empty, so comparing with the expected text also fails when the
        // file is gone.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The names in the root folder, hidden ones included.
    QStringList rootEntries() const {
        return QDir(m_root.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    bool isUntouched() const {
        // Compares the root's names as well as both files, so leftovers beside "App" count as a
        // change. A new file inside "App" would not be noticed.
        return rootEntries() == QStringList{QStringLiteral("App")} &&
               read(QStringLiteral("App/bin/harmovexia")) == "old program" &&
               read(QStringLiteral("App/share/old.txt")) == "old data";
    }

private:
    void write(const QString& relative, const QByteArray& data) {
        QFile file(m_root.filePath(relative));
        if (file.open(QIODevice::WriteOnly)) file.write(data);
    }

    // Removes the folder with everything in it when the sandbox is destroyed.
    QTemporaryDir m_root;
};

}  // namespace HVXUpdateTest
