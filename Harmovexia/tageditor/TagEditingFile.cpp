/*
 * Loads a song's tag fields into revertible wrappers, follows later changes of the tag item, and
 * takes edits through a save and back. refreshTagItem loads the fields and then observes the item;
 * an observed change ends in refreshWrapper. beginSave copies the fields out, and finishSave
 * reloads them once the file is written. Wrappers are stored through setWrapper, which also
 * updates m_artworkImage, the locked copy that fullSizeAlbumArtwork reads. Artwork is loaded apart
 * from the other fields, since it comes from the file and not from the tag item.
 */
#include "TagEditingFile.h"

#include <QStringList>

#include "Harmovexia/songtags/HVXArtworkSong.h"
#include "Harmovexia/songtags/HVXDataSong+Tags.h"
#include "Harmovexia/songtags/HVXDataSongSideCache.h"
#include "Harmovexia/songtags/TagItem.h"
#include "TagEditingFileSave.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/Observe.h"
#include "store/HVXDataSong.h"

namespace {

using PropertyID = TagEditingFile::PropertyID;
using Wrapper = TagEditingRevertableWrapper;

// setWrapper indexes this by PropertyID, so the order must be that of the ids from Title to
// HasID3v1. A missing entry would leave a null member pointer at the end, and emitting through it
// is undefined.
constexpr std::array<void (TagEditingFile::*)(), PropertyID::HasID3v1 + 1> kReplacedSignals = {
    &TagEditingFile::titleChanged,
    &TagEditingFile::artistChanged,
    &TagEditingFile::albumChanged,
    &TagEditingFile::genreChanged,
    &TagEditingFile::artworkChanged,
    &TagEditingFile::primaryCommentChanged,
    &TagEditingFile::additionalCommentsChanged,
    &TagEditingFile::groupingChanged,
    &TagEditingFile::keyChanged,
    &TagEditingFile::energyChanged,
    &TagEditingFile::bpmChanged,
    &TagEditingFile::hasID3v1Changed,
};

struct ObservedKey {
    const char* key;
    std::initializer_list<PropertyID::Value> ids;
};

// The tag item's keys that a row follows, with the wrappers each one rebuilds, in order.
const ObservedKey kObservedTagItemKeys[] = {
    {"name", {PropertyID::Title}},
    {"artist", {PropertyID::Artist}},
    {"album", {PropertyID::Album}},
    {"genre", {PropertyID::Genre}},
    {"grouping", {PropertyID::Grouping}},
    {"key", {PropertyID::Key}},
    {"energy", {PropertyID::Energy}},
    {"bpm", {PropertyID::Bpm}},
    {"comments", {PropertyID::PrimaryComment, PropertyID::AdditionalComments}},
    {"hasID3v1", {PropertyID::HasID3v1}},
};

// The non-artwork fields in load order.
constexpr PropertyID::Value kLoadedFields[] = {
    PropertyID::Title,          PropertyID::Artist,
    PropertyID::Album,          PropertyID::Genre,
    PropertyID::Grouping,       PropertyID::Key,
    PropertyID::Energy,         PropertyID::Bpm,
    PropertyID::PrimaryComment, PropertyID::AdditionalComments,
    PropertyID::HasID3v1,
};

TagEditingValue primaryCommentOf(const QList<HVXTagComment>& comments) {
    for (const HVXTagComment& comment : comments) {
        if (comment.isPrimary()) return TagEditingValue::textOrNothing(comment.comment());
    }
    return {};
}

// Keeps the item's order and leaves out primary comments: from [P, x, y] the primary field gets
// P's text and this one [x, y].
TagEditingComments additionalCommentsOf(const QList<HVXTagComment>& comments) {
    TagEditingComments additional;
    for (const HVXTagComment& comment : comments) {
        if (!comment.isPrimary()) additional.append(comment);
    }
    return additional;
}

// The file side of a field: the tag item's value, nothing where it has none.
TagEditingValue itemValue(TagItem& item, PropertyID id) {
    switch (id) {
        case PropertyID::Title:
            return TagEditingValue::textOrNothing(item.name());
        case PropertyID::Artist:
            return TagEditingValue::textOrNothing(item.artist());
        case PropertyID::Album:
            return TagEditingValue::textOrNothing(item.album());
        case PropertyID::Genre:
            return TagEditingValue::textOrNothing(item.genre());
        case PropertyID::Grouping:
            return TagEditingValue::textOrNothing(item.grouping());
        case PropertyID::Key:
            return TagEditingValue::textOrNothing(item.key());
        case PropertyID::Energy:
            return TagEditingValue::number(item.energy());
        case PropertyID::Bpm:
            return TagEditingValue::number(item.bpm());
        case PropertyID::PrimaryComment:
            return primaryCommentOf(item.comments());
        case PropertyID::AdditionalComments:
            return TagEditingValue::comments(additionalCommentsOf(item.comments()));
        case PropertyID::HasID3v1:
            return TagEditingValue::boolean(item.hasID3v1());
        default:
            return {};
    }
}

// A field as loaded: the item's value, or the default without an item; an absent title loads
// as empty text.
TagEditingValue loadedValue(TagItem* item, PropertyID id) {
    TagEditingValue value;
    if (item) {
        value = itemValue(*item, id);
    } else if (id == PropertyID::AdditionalComments) {
        // An empty list rather than nothing, because applyTo takes nothing in this field, once
        // edited, as the request to clear the file's additional comments.
        value = TagEditingValue::comments({});
    } else if (id == PropertyID::HasID3v1) {
        value = TagEditingValue::boolean(false);
    }
    if (id == PropertyID::Title && value.isNothing()) return TagEditingValue::text(QString(""));
    return value;
}

std::shared_ptr<Wrapper> unchangedWrapper(const TagEditingValue& value, PropertyID id,
                                          Wrapper::ChangeObserver observer = {}) {
    return std::make_shared<Wrapper>(value, value, false, id, std::move(observer));
}

}  // namespace

std::shared_ptr<TagEditingFile> TagEditingFile::withDataSong(
    const std::shared_ptr<HVXDataSong>& song) {
    auto row = std::make_shared<TagEditingFile>(Passkey{});
    row->observeDataSong(song);
    row->refreshTagItem();
    return row;
}

TagEditingFile::TagEditingFile(Passkey) {}

// Defaulted here because destroying the unique_ptrs needs the complete Observe type. Members are
// destroyed in reverse order of declaration, so the observations end before the row lets go of the
// tag item they watch.
TagEditingFile::~TagEditingFile() = default;

void TagEditingFile::observeDataSong(const std::shared_ptr<HVXDataSong>& song) {
    m_dataSong = song;
    if (!song) return;
    connect(HVXDataSongSideCache::of(*song).get(), &HVXDataSongSideCache::tagItemChanged, this,
            &TagEditingFile::refreshTagItem);
}

// The old observations go first, as they were made on the raw pointer of the item that m_tagItem
// is about to release. tagItemChanged comes last, so its listeners find the new item's fields
// loaded and observed. The artwork wrapper is not touched.
void TagEditingFile::refreshTagItem() {
    stopObservingTagItem();
    const std::shared_ptr<HVXDataSong> song = m_dataSong.lock();
    m_tagItem = song ? HVXDataSongTags::tagItem(*song) : nullptr;
    loadFromTagItem(m_tagItem);
    observeTagItem();
    emit tagItemChanged();
}

bool TagEditingFile::awaitsTagItem() {
    if (m_tagItem) return false;
    const std::shared_ptr<HVXDataSong> song = liveSong();
    if (!song) return false;
    // A song that has its item already announced it: the row takes it now. Otherwise the call
    // asks for one, which the song announces once it is there.
    if (HVXDataSongTags::tagItem(*song)) {
        refreshTagItem();
        return false;
    }
    // This test must follow the tagItem call above, since that call is what can start the request
    // whose URL is looked at here.
    return !HVXDataSongSideCache::of(*song)->pendingTagItemURL().isEmpty();
}

void TagEditingFile::loadFromTagItem(const std::shared_ptr<TagItem>& item) {
    for (PropertyID::Value id : kLoadedFields) {
        setWrapper(id, unchangedWrapper(loadedValue(item.get(), id), id));
    }
}

void TagEditingFile::observeTagItem() {
    if (!m_tagItem) return;
    for (const ObservedKey& observed : kObservedTagItemKeys) {
        const QString key = QLatin1String(observed.key);
        // The callback may hold a bare this because the row owns the observations. key is captured
        // by value, as the loop's string is gone when the callback runs.
        m_tagItemObservations.push_back(std::make_unique<Observe>(
            m_tagItem.get(), key, [this, key](const QVariant&) { refreshTagItemKey(key); }));
    }
}

void TagEditingFile::stopObservingTagItem() { m_tagItemObservations.clear(); }

void TagEditingFile::refreshTagItemKey(const QString& key) {
    for (const ObservedKey& observed : kObservedTagItemKeys) {
        if (key != QLatin1String(observed.key)) continue;
        for (PropertyID::Value id : observed.ids) refreshWrapper(id);
    }
}

// Moves a pending edit onto a new original. With original A and edit B, an item that now says C
// gives original C and value B, still changed; without an edit both become C. The change observer
// is carried over, or later edits of the new wrapper would not reach it.
void TagEditingFile::refreshWrapper(PropertyID id) {
    const WrapperPointer old = m_wrappers[id];
    if (!m_tagItem || !old) return;
    const TagEditingValue original = itemValue(*m_tagItem, id);
    setWrapper(id, std::make_shared<Wrapper>(original, old->hasChanged() ? old->value() : original,
                                             old->hasChanged(), id, old->changeObserver()));
}

void TagEditingFile::setWrapper(PropertyID id, const WrapperPointer& wrapper) {
    // Ids above HasID3v1 have no slot in m_wrappers and no signal, so they are ignored.
    if (id >= kStagedCount) return;
    m_wrappers[id] = wrapper;
    // A missing wrapper, or one without an image, clears the copy. The guard ends with this block:
    // a listener of the signals below may call fullSizeAlbumArtwork, which takes the same
    // non-recursive lock.
    if (id == PropertyID::Artwork) {
        const QImage* image = wrapper ? wrapper->value().image() : nullptr;
        std::lock_guard guard(m_lock);
        m_artworkImage = image ? *image : QImage();
    }
    emit(this->*kReplacedSignals[id])();
    emit wrapperReplaced(id);
}

bool TagEditingFile::hasID3v2() const { return m_tagItem && m_tagItem->hasID3v2(); }
bool TagEditingFile::hasSerato() const { return m_tagItem && m_tagItem->hasSerato(); }
bool TagEditingFile::hasTraktor() const { return m_tagItem && m_tagItem->hasTraktor(); }

std::vector<TagEditingFile::WrapperPointer> TagEditingFile::allWrappers() const {
    std::vector<WrapperPointer> wrappers;
    for (int id = 0; id < kStagedCount; ++id) {
        if (id != PropertyID::Artwork) wrappers.push_back(m_wrappers[id]);
    }
    if (artwork()) wrappers.push_back(artwork());
    return wrappers;
}

TagEditingFile::WrapperPointer TagEditingFile::wrapper(PropertyID id) const {
    return id < kStagedCount ? m_wrappers[id] : nullptr;
}

bool TagEditingFile::hasChanges() const {
    return std::any_of(m_wrappers.begin(), m_wrappers.end(),
                       [](const WrapperPointer& w) { return w && w->hasChanged(); });
}

QString TagEditingFile::additionalCommentsString() const {
    const TagEditingComments* comments = additionalComments()->value().comments();
    if (!comments || comments->isEmpty()) return {};
    QStringList texts;
    for (const HVXTagComment& comment : *comments) texts.append(comment.comment());
    return texts.join(QStringLiteral("; "));
}

// Copies every field that has a wrapper, not just the edited ones: applyTo may rewrite an unedited
// primary comment, and finishSave compares current values with those of this moment. The save's
// pointers to the row and the tag item keep both alive while the file is written.
std::shared_ptr<TagEditingFileSave> TagEditingFile::beginSave() {
    std::shared_ptr<HVXDataSong> song = liveSong();
    if (!song || !m_tagItem || !hasChanges()) return nullptr;
    auto save = std::make_shared<TagEditingFileSave>();
    save->row = shared_from_this();
    save->song = std::move(song);
    save->tagItem = m_tagItem;
    for (int id = 0; id < kStagedCount; ++id) {
        if (const WrapperPointer& wrapper = m_wrappers[id]) {
            save->fields[id] = TagEditingFileSave::Field{wrapper->originalValue(), wrapper->value(),
                                                         wrapper->hasChanged()};
        }
    }
    return save;
}

void TagEditingFile::finishSave(const TagEditingFileSave& save) {
    if (!save.saved) return;
    if (save.edited(PropertyID::Artwork)) postArtworkNotice();
    reloadFromTagItem(save.artwork, &save);
}

void TagEditingFile::reloadFromTagItem() { reloadFromTagItem(loadArtworkImage(), nullptr); }

void TagEditingFile::reloadFromTagItem(const std::optional<QImage>& image,
                                       const TagEditingFileSave* saved) {
    if (!m_tagItem) return;
    // A field edited to another value since the save began keeps that edit over the new original.
    const auto editedSince = [&](PropertyID id) {
        const WrapperPointer& now = m_wrappers[id];
        if (!saved || !now || !now->hasChanged()) return false;
        const std::optional<TagEditingFileSave::Field>& then = saved->fields[id];
        // If title B was being saved over A and C was typed meanwhile, B differs from C and C is
        // kept; if it is still B, the fresh value replaces it as unchanged. A field the save has
        // no record of, such as artwork whose wrapper came later, counts as edited since.
        return !then || !(then->value == now->value());
    };
    const auto reloaded = [&](PropertyID id, const TagEditingValue& fresh,
                              Wrapper::ChangeObserver observer = {}) -> WrapperPointer {
        if (!editedSince(id)) return unchangedWrapper(fresh, id, std::move(observer));
        return std::make_shared<Wrapper>(fresh, m_wrappers[id]->value(), true, id,
                                         std::move(observer));
    };
    for (PropertyID::Value id :
         {PropertyID::Title, PropertyID::Artist, PropertyID::Album, PropertyID::Genre,
          PropertyID::Grouping, PropertyID::Key, PropertyID::Energy, PropertyID::Bpm}) {
        setWrapper(id, reloaded(id, loadedValue(m_tagItem.get(), id)));
    }
    // A later edit stays, and m_hasArtwork is left alone because artworkDidChange sets it for
    // edits. Otherwise the file's image decides both. When image holds nothing, the wrapper is
    // removed and the flag becomes false, even if an edit was pending.
    if (editedSince(PropertyID::Artwork) && image) {
        setArtwork(reloaded(PropertyID::Artwork,
                            image->isNull() ? TagEditingValue() : TagEditingValue::image(*image),
                            artwork()->changeObserver()));
    } else {
        setArtwork(newArtworkWrapper(image));
        m_hasArtwork = image && !image->isNull();
    }
    for (PropertyID::Value id :
         {PropertyID::PrimaryComment, PropertyID::AdditionalComments, PropertyID::HasID3v1}) {
        setWrapper(id, reloaded(id, loadedValue(m_tagItem.get(), id)));
    }
}

std::shared_ptr<HVXDataSong> TagEditingFile::liveSong() const {
    std::shared_ptr<HVXDataSong> song = m_dataSong.lock();
    return song && !HVXDataSongSideCache::of(*song)->isBeingDeleted() ? song : nullptr;
}

std::optional<QImage> TagEditingFile::loadArtworkImage() const {
    const std::shared_ptr<HVXDataSong> song = liveSong();
    // A null image means no artwork, while nothing means a tag that cannot carry any:
    // newArtworkWrapper makes an empty wrapper for the first and none for the second.
    if (!song) return QImage();
    const QString path = HVXDataSongTags::fasterFileURL(*song).toLocalFile();
    std::optional<QImage> image;
    // image is captured by reference and returned right after, so the block has to run before
    // performFileAccess returns.
    song->performFileAccess([&] { image = HVXArtworkSong::artworkOfFile(path); });
    return image;
}

TagEditingFile::WrapperPointer TagEditingFile::newArtworkWrapper(
    const std::optional<QImage>& image) {
    if (!image) return nullptr;
    const TagEditingValue value =
        image->isNull() ? TagEditingValue() : TagEditingValue::image(*image);
    // The row owns the wrapper and the wrapper owns this callback, so a shared pointer here would
    // form a cycle that keeps the row alive for good.
    std::weak_ptr<TagEditingFile> weakRow = weak_from_this();
    return unchangedWrapper(value, PropertyID::Artwork, [weakRow] {
        if (const std::shared_ptr<TagEditingFile> row = weakRow.lock()) row->artworkDidChange();
    });
}

QImage TagEditingFile::fullSizeAlbumArtwork() {
    // The flag starts true, so artwork not read yet is looked for. It is false once a read finds
    // none or an edit removes it; without this return, a staged removal would read the old picture
    // back from the file.
    if (!m_hasArtwork) return {};
    {
        std::lock_guard guard(m_lock);
        if (!m_artworkImage.isNull()) return m_artworkImage;
    }
    const std::optional<QImage> image = loadArtworkImage();
    // The caller gets its image at once, while the wrapper, the locked copy and the flag change
    // later on the main thread. If the row is gone by then, the queued work does nothing.
    HVXDispatchQueue::mainAsync([weakRow = weak_from_this(), image] {
        const std::shared_ptr<TagEditingFile> row = weakRow.lock();
        if (!row) return;
        row->setArtwork(row->newArtworkWrapper(image));
        row->m_hasArtwork = image && !image->isNull();
    });
    return image.value_or(QImage());
}

// Brings what is derived from the artwork wrapper up to date after an edit. Removed artwork leaves
// both pictures null and m_hasArtwork false.
void TagEditingFile::artworkDidChange() {
    const QImage* image = artwork()->value().image();
    {
        std::lock_guard guard(m_lock);
        m_artworkImage = image ? *image : QImage();
    }
    setCroppedAlbumArtwork(image ? croppedAlbumArtworkFromFullSizeArtwork(*image) : QImage());
    m_hasArtwork = image != nullptr;
}

QImage TagEditingFile::croppedAlbumArtworkFromFullSizeArtwork(const QImage& image) {
    return HVXDataSongTags::croppedAlbumArtworkFromFullSizeArtwork(image);
}

void TagEditingFile::setCroppedAlbumArtwork(const QImage& image) {
    m_croppedAlbumArtwork = image;
    emit croppedAlbumArtworkChanged();
    // A null picture is announced but not cached. The cache's callback calls this method again, so
    // a null picture given to it ends here too.
    if (image.isNull()) return;
    HVXAlbumArtworkCache::sharedCache().cacheCroppedAlbumArtwork(
        image, HVXAlbumArtworkOwner(shared_from_this(), croppedAlbumArtworkKey(),
                                    [](TagEditingFile& row, const QImage& evicted) {
                                        row.setCroppedAlbumArtwork(evicted);
                                    }));
}

void TagEditingFile::postArtworkNotice() {
    QVariantMap userInfo;
    // Locks the weak pointer directly instead of using liveSong, so a song being deleted is still
    // named in the notice.
    if (const std::shared_ptr<HVXDataSong> song = m_dataSong.lock()) {
        userInfo.insert(TagEditingFileDataSongKey, QVariant::fromValue(song));
    }
    HVXNotificationCenter::defaultCenter().post(TagEditingFileDidChangeArtworkNotification, this,
                                                userInfo);
}
