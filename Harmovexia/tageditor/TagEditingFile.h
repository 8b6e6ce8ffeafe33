#pragma once
/*
 * TagEditingFile: one row of the tag editor, the staged, revertible tag fields of one song's
 * file. Every edit of a file in the tag editor (the table, the cell editor, the clean-up
 * operations, the artwork popover) goes through a row, as follows.
 *
 * Contract for callers (main thread unless said otherwise):
 * - Get a song's row with HVXDataSongTagEditing::tagEditingFile (made on first demand, kept by
 *   the song); withDataSong makes a row that no song keeps.
 * - Fields are wrappers (TagEditingRevertableWrapper): read and edit `wrapper(id)->value()` and
 *   `setValue()`; never keep a wrapper across a load, refresh or save, which replace wrappers
 *   whole (the row's <name>Changed signal, or wrapperReplaced, tells). The artwork wrapper exists
 *   only once the artwork was read (fullSizeAlbumArtwork, reloadFromTagItem) from a file whose
 *   tag can carry pictures (not a WAV's); wrapper(id) is none for it otherwise, and always for
 *   HasID3v2, HasSerato and HasTraktor, which are the tag item's read-only flags.
 * - Values of a kind a field does not take are written as nothing (texts), 0 (energy, bpm,
 *   through the whole-number reading) or no strip (HasID3v1).
 * - A save is taken with beginSave (none for a row without edits, song or tag item), written
 *   into the file off the main thread (TagEditingFileSave.h) and taken back with finishSave,
 *   which, on success only, posts TagEditingFileDidChangeArtworkNotification when the artwork was
 *   edited and reloads the row: every wrapper new and unchanged, but for a field edited to another
 *   value while the file was written, which keeps that edit over the file's new value. A failed
 *   save keeps every edit; its error is the tag layer's.
 * - Announcing edits (hasChanges, postChange) is the caller's, through ChangeRegistry.
 *
 * What the row follows by itself: the song's tagItemChanged (a new tag item reloads every
 * field but the artwork, dropping its edits, then the row emits tagItemChanged) and the ten
 * observed fields of its TagItem (the field's wrapper takes the new original and keeps a pending
 * edit). A row made before its song's tag item arrived shows the defaults until it does:
 * awaitsTagItem says whether one is on its way (asking for it when the song has none yet), so
 * that work over every value of the row can wait for it.
 *
 * Artwork (HVXArtworkSong): fullSizeAlbumArtwork may run on any thread; it reads only the atomic
 * hasArtwork and a copy of the artwork image taken under the row's lock, and queues every change
 * of the row to the main thread. Rows hold their song weakly (the song keeps the row): a row
 * whose song is gone or being deleted reads no artwork and saves nothing.
 */
#include <QImage>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Harmovexia/songtags/HVXAlbumArtworkCache.h"
#include "TagEditingPropertyID.h"
#include "TagEditingRevertableWrapper.h"
#include "platform/foundation/HVXError.h"

class HVXDataSong;
class Observe;
class TagEditingFileSave;
class TagItem;

inline const QString TagEditingFileDidChangeArtworkNotification =
    QStringLiteral("TagEditingFileDidChangeArtworkNotification");
// The row's song (std::shared_ptr<HVXDataSong>) in the artwork notice.
inline const QString TagEditingFileDataSongKey = QStringLiteral("TagEditingFileDataSongKey");

class TagEditingFile : public QObject, public std::enable_shared_from_this<TagEditingFile> {
    Q_OBJECT
    Q_PROPERTY(WrapperPointer title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(WrapperPointer artist READ artist WRITE setArtist NOTIFY artistChanged)
    Q_PROPERTY(WrapperPointer album READ album WRITE setAlbum NOTIFY albumChanged)
    Q_PROPERTY(WrapperPointer genre READ genre WRITE setGenre NOTIFY genreChanged)
    Q_PROPERTY(WrapperPointer artwork READ artwork WRITE setArtwork NOTIFY artworkChanged)
    Q_PROPERTY(WrapperPointer primaryComment READ primaryComment WRITE setPrimaryComment NOTIFY
                   primaryCommentChanged)
    Q_PROPERTY(WrapperPointer additionalComments READ additionalComments WRITE setAdditionalComments
                   NOTIFY additionalCommentsChanged)
    Q_PROPERTY(WrapperPointer grouping READ grouping WRITE setGrouping NOTIFY groupingChanged)
    Q_PROPERTY(WrapperPointer key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(WrapperPointer energy READ energy WRITE setEnergy NOTIFY energyChanged)
    Q_PROPERTY(WrapperPointer bpm READ bpm WRITE setBpm NOTIFY bpmChanged)
    Q_PROPERTY(WrapperPointer hasID3v1 READ hasID3v1 WRITE setHasID3v1 NOTIFY hasID3v1Changed)
    Q_PROPERTY(QImage croppedAlbumArtwork READ croppedAlbumArtwork WRITE setCroppedAlbumArtwork
                   NOTIFY croppedAlbumArtworkChanged)

    struct Passkey {};

public:
    using PropertyID = TagEditingPropertyID;
    using RevertableWrapper = TagEditingRevertableWrapper;
    using WrapperPointer = std::shared_ptr<TagEditingRevertableWrapper>;

    // The row of a song, loaded from the song's tag item (none yet: defaults, filled when the
    // song announces it).
    static std::shared_ptr<TagEditingFile> withDataSong(const std::shared_ptr<HVXDataSong>& song);
    explicit TagEditingFile(Passkey);
    ~TagEditingFile() override;

    std::shared_ptr<HVXDataSong> dataSong() const { return m_dataSong.lock(); }
    const std::shared_ptr<TagItem>& tagItem() const { return m_tagItem; }

    WrapperPointer title() const { return m_wrappers[PropertyID::Title]; }
    WrapperPointer artist() const { return m_wrappers[PropertyID::Artist]; }
    WrapperPointer album() const { return m_wrappers[PropertyID::Album]; }
    WrapperPointer genre() const { return m_wrappers[PropertyID::Genre]; }
    WrapperPointer artwork() const { return m_wrappers[PropertyID::Artwork]; }
    WrapperPointer primaryComment() const { return m_wrappers[PropertyID::PrimaryComment]; }
    WrapperPointer additionalComments() const { return m_wrappers[PropertyID::AdditionalComments]; }
    WrapperPointer grouping() const { return m_wrappers[PropertyID::Grouping]; }
    WrapperPointer key() const { return m_wrappers[PropertyID::Key]; }
    WrapperPointer energy() const { return m_wrappers[PropertyID::Energy]; }
    WrapperPointer bpm() const { return m_wrappers[PropertyID::Bpm]; }
    WrapperPointer hasID3v1() const { return m_wrappers[PropertyID::HasID3v1]; }
    void setTitle(const WrapperPointer& w) { setWrapper(PropertyID::Title, w); }
    void setArtist(const WrapperPointer& w) { setWrapper(PropertyID::Artist, w); }
    void setAlbum(const WrapperPointer& w) { setWrapper(PropertyID::Album, w); }
    void setGenre(const WrapperPointer& w) { setWrapper(PropertyID::Genre, w); }
    void setArtwork(const WrapperPointer& w) { setWrapper(PropertyID::Artwork, w); }
    void setPrimaryComment(const WrapperPointer& w) { setWrapper(PropertyID::PrimaryComment, w); }
    void setAdditionalComments(const WrapperPointer& w) {
        setWrapper(PropertyID::AdditionalComments, w);
    }
    void setGrouping(const WrapperPointer& w) { setWrapper(PropertyID::Grouping, w); }
    void setKey(const WrapperPointer& w) { setWrapper(PropertyID::Key, w); }
    void setEnergy(const WrapperPointer& w) { setWrapper(PropertyID::Energy, w); }
    void setBpm(const WrapperPointer& w) { setWrapper(PropertyID::Bpm, w); }
    void setHasID3v1(const WrapperPointer& w) { setWrapper(PropertyID::HasID3v1, w); }
    // Replaces the stored wrapper of a staged field (not HasID3v2, HasSerato, HasTraktor).
    void setWrapper(PropertyID id, const WrapperPointer& wrapper);

    // The tag item's flags; NO without a tag item.
    bool hasID3v2() const;
    bool hasSerato() const;
    bool hasTraktor() const;

    // title, artist, album, genre, primaryComment, additionalComments, grouping, key, energy,
    // bpm, hasID3v1, then artwork once it exists.
    std::vector<WrapperPointer> allWrappers() const;
    WrapperPointer wrapper(PropertyID id) const;
    // True while a wrapper has changed.
    bool hasChanges() const;
    // True while the row has no tag item and its song's is on its way; tagItemChanged follows
    // its arrival. The row takes an item the song has already, and asks for one the song has not.
    // False for a row whose song is gone or being deleted, or has no file to read.
    bool awaitsTagItem();
    // The additional comments' texts joined with "; "; null without any.
    QString additionalCommentsString() const;

    std::shared_ptr<TagEditingFileSave> beginSave();
    void finishSave(const TagEditingFileSave& save);
    // Every wrapper new and unchanged, from the tag item and the file's artwork read now.
    void reloadFromTagItem();
    // The file's artwork (a null image when it has none); nothing when its tag cannot carry
    // artwork. Any thread.
    std::optional<QImage> loadArtworkImage() const;

    // HVXArtworkSong.
    QImage fullSizeAlbumArtwork();
    static QImage croppedAlbumArtworkFromFullSizeArtwork(const QImage& image);
    QImage croppedAlbumArtwork() const { return m_croppedAlbumArtwork; }
    void setCroppedAlbumArtwork(const QImage& image);
    HVXAlbumArtworkKey croppedAlbumArtworkKey() const { return HVXAlbumArtworkKey(this); }
    bool hasArtwork() const { return m_hasArtwork; }
    void setHasArtwork(bool hasArtwork) { m_hasArtwork = hasArtwork; }

signals:
    void titleChanged();
    void artistChanged();
    void albumChanged();
    void genreChanged();
    void artworkChanged();
    void primaryCommentChanged();
    void additionalCommentsChanged();
    void groupingChanged();
    void keyChanged();
    void energyChanged();
    void bpmChanged();
    void hasID3v1Changed();
    // After any of the twelve signals above.
    void wrapperReplaced(TagEditingPropertyID id);
    // After the row took its song's tag item (or lost it) and reloaded from it.
    void tagItemChanged();
    void croppedAlbumArtworkChanged();

private:
    static constexpr int kStagedCount = PropertyID::HasID3v1 + 1;

    void observeDataSong(const std::shared_ptr<HVXDataSong>& song);
    void refreshTagItem();
    void loadFromTagItem(const std::shared_ptr<TagItem>& item);
    void observeTagItem();
    void stopObservingTagItem();
    void refreshTagItemKey(const QString& key);
    void refreshWrapper(PropertyID id);

    // The fields from the tag item and the artwork image given; with a save, a field edited to
    // another value since it began keeps the edit.
    void reloadFromTagItem(const std::optional<QImage>& image, const TagEditingFileSave* saved);
    std::shared_ptr<HVXDataSong> liveSong() const;
    WrapperPointer newArtworkWrapper(const std::optional<QImage>& image);
    void artworkDidChange();
    void postArtworkNotice();

    std::weak_ptr<HVXDataSong> m_dataSong;
    std::shared_ptr<TagItem> m_tagItem;
    std::vector<std::unique_ptr<Observe>> m_tagItemObservations;
    std::array<WrapperPointer, kStagedCount> m_wrappers;
    QImage m_croppedAlbumArtwork;
    std::atomic<bool> m_hasArtwork{true};
    // The artwork wrapper's image, for readers off the main thread.
    mutable std::mutex m_lock;
    QImage m_artworkImage;
};
