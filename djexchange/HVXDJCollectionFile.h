#pragma once
/*
 * What the Rekordbox and Traktor collection files have in common: the whole file held as one
 * XML document, loaded from and saved to the location the subclass configures, with the file
 * last opened and its modification date to tell when the file changed on disk.
 *
 * - A load refuses a file that is not well-formed XML (hvxNotWellFormed: what the programs' own
 *   readers refuse), parses the file into a new source (see HVXDJCollectionSource: the entries of
 *   its collections stay bytes) and hands it to readCollection; on failure (kind.loadErrorCode,
 *   with the parser's error as underlying error when it parsed) the previous source and tracks
 *   stay, and no save writes over the file until a load succeeds.
 * - A save refuses without a loaded collection or when canExport refuses; otherwise
 *   updateDocumentForSave brings the document and the changed entries up to date, and the
 *   collection is written atomically (kind.saveErrorCode on failure): what did not change keeps
 *   the file's bytes, so an unchanged collection saves byte for byte as it was loaded.
 * - One recursive lock guards document, tracks and index; tracks share it, so the tag layer may
 *   read cue snapshots on any thread while the export queue changes and writes the collection.
 *
 * HVXDJTrackCollectionFile adds the tracks and their index by NFD path.
 */
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "HVXDJCollectionSource.h"
#include "HVXDJTextPool.h"
#include "platform/foundation/HVXError.h"

namespace HVXDJ {

class HVXDJCollectionFile {
public:
    using Lock = std::shared_ptr<std::recursive_mutex>;

    // What tells one program's collection file from another's.
    struct Kind {
        // The class as log lines name it, e.g. "HVXDJ::HVXTraktorDatabase".
        const char* className;
        // The program as messages name it, e.g. "Traktor".
        const char* programName;
        // The log line of a failed first load: path and error as %1 and %2.
        const char* openFailureFormat;
        int loadErrorCode;
        int saveErrorCode;
        // Whether a file opened without a readable date counts as changed on disk.
        bool unknownOpenedDateNeedsReloading;
        // The elements of the root, its collections and their entries.
        HVXDJCollectionSource::Names names;
    };

    virtual ~HVXDJCollectionFile();
    HVXDJCollectionFile(const HVXDJCollectionFile&) = delete;
    HVXDJCollectionFile& operator=(const HVXDJCollectionFile&) = delete;

    QUrl openedURL() const;
    // Loads the configured location; false without touching the flag or error when there is
    // none.
    bool reload(HVXError* error);
    bool save(HVXError* error);
    // Whether the configured location or its file changed since the last load or save.
    bool needsReloading() const;
    // The date of the file at the configured location; invalid when there is none.
    QDateTime fileModificationDate() const;

protected:
    explicit HVXDJCollectionFile(const Kind& kind);

    // The location every load, save and date query uses; empty when there is none.
    virtual QUrl collectionFileURL() const = 0;
    virtual bool canExport(HVXError* error) const = 0;
    // Builds the tracks (and playlists) of a freshly parsed source, with the lock held; false,
    // changing nothing, when an entry does not parse.
    virtual bool readCollection(const std::shared_ptr<HVXDJCollectionSource>& source) = 0;
    // Writes the changed tracks (and playlists) into the document, with the lock held.
    virtual void updateDocumentForSave() = 0;

    // The first load of a new collection, through the cloud resolver; a failure is logged.
    void openAtStart(const QUrl& url);
    bool loadFromFileAtURL(const QUrl& url, HVXError* error);
    bool isLoaded() const;
    QDateTime openedModificationDate() const;
    // Whether the document or a track's entry no longer reads as the file did when loaded.
    bool documentChanged() const;

    mutable Lock m_lock;
    // The source's document.
    std::shared_ptr<pugi::xml_document> m_document;

private:
    std::shared_ptr<HVXDJCollectionSource> m_source;
    const Kind m_kind;
    bool m_loaded = false;
    QUrl m_openedURL;
    QDateTime m_openedModificationDate;
};

// Track needs decomposedPath(), cues(), updateXMLElement() and a constructor from an entry
// element, its document, the lock, a pool of cue names and its piece.
template <typename Track>
class HVXDJTrackCollectionFile : public HVXDJCollectionFile {
public:
    using CuePoints = decltype(std::declval<const Track&>().cues());

    QList<std::shared_ptr<Track>> tracks() const {
        std::lock_guard lock(*m_lock);
        return m_tracks;
    }

    // Rebuilds the index: a track without a path is left out, and of two tracks with the same
    // path the later one is found.
    void setTracks(const QList<std::shared_ptr<Track>>& tracks) {
        std::lock_guard lock(*m_lock);
        m_tracks = tracks;
        m_tracksByPath.clear();
        m_tracksByPath.reserve(size_t(tracks.size()));
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            if (!tracks[i]->decomposedPath().isEmpty()) {
                m_tracksByPath.push_back(qint32(i));
            }
        }
        std::stable_sort(m_tracksByPath.begin(), m_tracksByPath.end(),
                         [this](qint32 a, qint32 b) { return pathAt(a) < pathAt(b); });
    }

    std::shared_ptr<Track> trackForSongFileAtURL(const QUrl& url) const {
        if (url.isEmpty()) return nullptr;
        const QByteArray key = url.toLocalFile().normalized(QString::NormalizationForm_D).toUtf8();
        std::lock_guard lock(*m_lock);
        // The last of the equal paths: the later track.
        const auto after = std::upper_bound(
            m_tracksByPath.begin(), m_tracksByPath.end(), key,
            [this](const QByteArray& path, qint32 index) { return path < pathAt(index); });
        if (after == m_tracksByPath.begin() || pathAt(*(after - 1)) != key) return nullptr;
        return m_tracks[*(after - 1)];
    }

    // A copy of the track's cues, or nothing when the file is not in the collection.
    std::optional<CuePoints> cuesForSongFileAtURL(const QUrl& url) const {
        std::lock_guard lock(*m_lock);
        const std::shared_ptr<Track> track = trackForSongFileAtURL(url);
        if (!track) return std::nullopt;
        return track->cues();
    }

protected:
    using HVXDJCollectionFile::HVXDJCollectionFile;

    // The tracks of every collection under root, sharing one pool of cue names; nothing when an
    // entry does not parse.
    std::optional<QList<std::shared_ptr<Track>>> readTracks(
        const std::shared_ptr<HVXDJCollectionSource>& source, pugi::xml_node root) const {
        QList<std::shared_ptr<Track>> tracks;
        tracks.reserve(source->entryCount(root));
        HVXDJTextPool cueNames;
        for (const pugi::xml_node collection : root.children(source->names().collection)) {
            const bool read = source->forEachEntry(
                collection, [&](pugi::xml_node element, const HVXDJCollectionPiece* piece) {
                    tracks.append(std::make_shared<Track>(
                        element, piece ? nullptr : source->document(), m_lock, &cueNames,
                        HVXDJSourcePiece{piece ? source : nullptr, piece}));
                });
            if (!read) return std::nullopt;
        }
        return tracks;
    }

    void updateTrackElements() {
        for (const auto& track : m_tracks) track->updateXMLElement();
    }

private:
    const QByteArray& pathAt(qint32 index) const { return m_tracks[index]->decomposedPath(); }

    QList<std::shared_ptr<Track>> m_tracks;
    // Positions in m_tracks of the tracks with a path, ordered by path (equal paths in track
    // order): four bytes a track where a hash of paths took ten times that.
    std::vector<qint32> m_tracksByPath;
};

}  // namespace HVXDJ
