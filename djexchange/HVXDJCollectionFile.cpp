/*
 * Loads, saves and watches one XML collection file on behalf of a subclass that supplies its
 * location, its tracks and its export check. A load does its reading and checking on local
 * variables and replaces the members once readCollection has accepted the new source. A save runs
 * the other way: the subclass brings the document up to date, then the source is written
 * atomically to the configured location. Both end by recording the URL and modification date that
 * needsReloading later compares with the disk. Members are guarded by one recursive mutex, so a
 * method holding it may call another that locks again.
 */
#include "HVXDJCollectionFile.h"

#include <QFile>
#include <QFileInfo>

#include "HVXDJXml.h"
#include "HVXTagCloudFileResolver.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace HVXDJ {

namespace {
HVXError corruptFileError(const QString& description) {
    return HVXError(HVXCocoaErrorDomain, HVXFileReadCorruptFileError,
                    {{HVXLocalizedDescriptionKey, description}});
}

HVXError parseError(const pugi::xml_parse_result& result) {
    return corruptFileError(QStringLiteral("%1 at offset %2")
                                .arg(QString::fromUtf8(result.description()))
                                .arg(result.offset));
}
}  // namespace

// The mutex is held through a shared pointer because tracks receive a copy of it, which keeps it
// alive for as long as any track exists.
HVXDJCollectionFile::HVXDJCollectionFile(const Kind& kind)
    : m_lock(std::make_shared<std::recursive_mutex>()), m_kind(kind) {}

HVXDJCollectionFile::~HVXDJCollectionFile() = default;

void HVXDJCollectionFile::openAtStart(const QUrl& url) {
    HVXTagCloudFileResolver::resolveCloudBeforeUsingFileAtUrl(url, [this](const QUrl& local) {
        // Without a local file the loaded flag keeps its value and nothing is logged.
        if (local.isEmpty()) return;
        HVXError error;
        m_loaded = loadFromFileAtURL(local, &error);
        if (!error.isNull()) {
            HVXLog(QString::fromUtf8(m_kind.openFailureFormat)
                       .arg(local.toLocalFile(), error.localizedDescription()));
        }
    });
}

bool HVXDJCollectionFile::isLoaded() const {
    std::lock_guard lock(*m_lock);
    return m_loaded;
}

QUrl HVXDJCollectionFile::openedURL() const {
    std::lock_guard lock(*m_lock);
    return m_openedURL;
}

QDateTime HVXDJCollectionFile::openedModificationDate() const {
    std::lock_guard lock(*m_lock);
    return m_openedModificationDate;
}

bool HVXDJCollectionFile::documentChanged() const {
    std::lock_guard lock(*m_lock);
    // Before the first successful load there is no source, which counts as unchanged.
    return m_source && m_source->changed();
}

// Leaves m_loaded alone: openAtStart and reload set it from the result.
bool HVXDJCollectionFile::loadFromFileAtURL(const QUrl& url, HVXError* error) {
    if (url.isEmpty()) return false;
    const QString path = url.toLocalFile();
    const auto refuse = [&](const QString& reason, const HVXError& underlying = {}) {
        QVariantMap info = {
            {HVXLocalizedDescriptionKey,
             QStringLiteral("The %1 collection \u201c%2\u201d cannot be read: %3.")
                 .arg(QString::fromUtf8(m_kind.programName), QFileInfo(path).fileName(), reason)},
            {HVXLocalizedFailureReasonKey, reason},
            {HVXFilePathErrorKey, path}};
        if (!underlying.isNull())
            info.insert(HVXUnderlyingErrorKey, QVariant::fromValue(underlying));
        HVXError::set(error, HVXTagErrorDomain, m_kind.loadErrorCode, info);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
    }
    // Exactly the file's size: reading to the end would grow the buffer up to twice the file.
    QByteArray bytes(file.size(), Qt::Uninitialized);
    const qint64 read = file.read(bytes.data(), bytes.size());
    file.close();
    // A failed read gives -1 and a file that shrank gives a smaller count, so one comparison
    // catches both. An empty file passes with 0 == 0 and is refused next.
    if (read != bytes.size()) {
        return refuse(
            QStringLiteral("it could not be read to its end (%1)").arg(file.errorString()));
    }
    if (bytes.isEmpty()) return refuse(QStringLiteral("the file is empty"));
    // The programs' own readers refuse what pugixml would take: never written over.
    bool declaresEntities = false;
    if (const QString fault = hvxNotWellFormed(bytes, &declaresEntities); !fault.isEmpty()) {
        return refuse(declaresEntities
                          ? QStringLiteral("its document type (DOCTYPE) declares entities, which "
                                           "collections do not use and its reading refuses")
                          : QStringLiteral("it is not well-formed XML"),
                      corruptFileError(fault));
    }
    pugi::xml_parse_result result;
    // The bytes are moved into the source here, so the second attempt below has to get them back
    // from it.
    std::shared_ptr<HVXDJCollectionSource> source =
        HVXDJCollectionSource::parse(std::move(bytes), m_kind.names, true, &result);
    if (!source) return refuse(QStringLiteral("it is not well-formed XML"), parseError(result));
    // Well-formed XML of another kind (another program's file) is no collection of this one.
    if (!source->document()->child(m_kind.names.root)) {
        return refuse(
            QStringLiteral("it is not a %1 collection (no %2 element)")
                .arg(QString::fromUtf8(m_kind.programName), QString::fromUtf8(m_kind.names.root)));
    }

    // readCollection expects the lock to be held. While it runs, m_source and m_document still
    // belong to the previous load, so an implementation must work from the source it is passed.
    std::lock_guard lock(*m_lock);
    if (!readCollection(source)) {
        // An entry that does not parse alone: the whole file parsed as one document decides.
        bytes = source->bytes();
        source = HVXDJCollectionSource::parse(std::move(bytes), m_kind.names, false, &result);
        if (!source) return refuse(QStringLiteral("it is not well-formed XML"), parseError(result));
        if (!readCollection(source)) {
            return refuse(QStringLiteral("its entries are not those of a %1 collection")
                              .arg(QString::fromUtf8(m_kind.programName)));
        }
    }
    m_source = source;
    m_document = source->document();
    m_openedURL = url;
    m_openedModificationDate = fileModificationDate();
    return true;
}

bool HVXDJCollectionFile::reload(HVXError* error) {
    const QUrl url = collectionFileURL();
    if (url.isEmpty()) return false;
    // Held across both the load and the flag, so that no save can run between new tracks and an
    // old m_loaded.
    std::lock_guard lock(*m_lock);
    m_loaded = loadFromFileAtURL(url, error);
    return m_loaded;
}

bool HVXDJCollectionFile::save(HVXError* error) {
    std::lock_guard lock(*m_lock);
    // canExport is asked only once a collection is loaded; without one, save returns false and
    // leaves the error untouched.
    if (!m_loaded || !canExport(error)) return false;
    updateDocumentForSave();
    const QUrl url = collectionFileURL();
    HVXError writeError;
    const auto write = [this](QIODevice& file) { return m_source->write(file); };
    if (!hvxWriteAtomically(url.toLocalFile(), write, &writeError)) {
        const QString program = QString::fromUtf8(m_kind.programName);
        // The path, not the whole document: collections run to many megabytes.
        HVXLog(QStringLiteral("Failed to write to %1 DB (%2): %3")
                   .arg(program, url.toLocalFile(), writeError.localizedDescription()));
        // The reason follows the message: what failed alone would leave the user guessing.
        QString reason = writeError.localizedDescription();
        // A reason "Disk full" ends the message as "Error saving Traktor collection file. Disk
        // full."; with an empty reason, trimmed() removes the space left after the first sentence.
        if (!reason.isEmpty() && !reason.endsWith(u'.')) reason += u'.';
        HVXError::set(
            error, HVXTagErrorDomain, m_kind.saveErrorCode,
            {{HVXLocalizedDescriptionKey,
              QStringLiteral("Error saving %1 collection file. %2").arg(program, reason).trimmed()},
             {HVXLocalizedFailureReasonKey, writeError.localizedDescription()},
             {HVXUnderlyingErrorKey, QVariant::fromValue(writeError)}});
        // The opened URL and date stay as they were, since the document's changes have not reached
        // the file.
        return false;
    }
    m_openedURL = url;
    // Without the new date, needsReloading would take this save for a change made by another
    // program.
    m_openedModificationDate = fileModificationDate();
    return true;
}

bool HVXDJCollectionFile::needsReloading() const {
    std::lock_guard lock(*m_lock);
    const QString opened = m_openedURL.isEmpty() ? QString() : m_openedURL.toLocalFile();
    const QUrl current = collectionFileURL();
    const QString configured = current.isEmpty() ? QString() : current.toLocalFile();
    if (opened.isEmpty() && configured.isEmpty()) return false;
    // Also true when just one of the two is empty: a location was configured after the start, or
    // the configured one was removed.
    if (opened != configured) return true;
    const QDateTime date = fileModificationDate();
    // The location is set but its file is missing or has no readable date.
    if (!date.isValid()) return true;
    if (!m_openedModificationDate.isValid()) return m_kind.unknownOpenedDateNeedsReloading;
    // Any difference counts, not just a later date: a file restored from an older backup must be
    // reloaded too.
    return date != m_openedModificationDate;
}

// Asks the configured location, not m_openedURL, and reads no guarded member, so it takes no lock.
// A new QFileInfo on each call avoids a cached date.
QDateTime HVXDJCollectionFile::fileModificationDate() const {
    const QUrl url = collectionFileURL();
    if (url.isEmpty()) return QDateTime();
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        HVXLog(QStringLiteral("QDateTime %1::fileModificationDate() const failed to get file "
                              "attributes for '%2'")
                   .arg(QString::fromUtf8(m_kind.className), url.toString()));
        return QDateTime();
    }
    return info.lastModified();
}

}  // namespace HVXDJ
