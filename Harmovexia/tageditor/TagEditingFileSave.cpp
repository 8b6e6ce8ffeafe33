/*
 * Carries a row's snapshot into its file. write hands applyTo to the tag item's save as the step
 * that changes the tag, then records the success and the artwork for finishSave to take back.
 * applyTo works from the snapshot alone, so edits made in the row meanwhile do not reach the file.
 */
#include "TagEditingFileSave.h"

#include <functional>

#include "Harmovexia/songtags/TagItem.h"
#include "TagEditingFile.h"
#include "tags/HVXTag.h"

using PropertyID = TagEditingPropertyID;

bool TagEditingFileSave::edited(PropertyID id) const {
    const std::optional<Field>& field = fields[id];
    return field && field->hasChanged;
}

void TagEditingFileSave::applyTo(HVXTag& tag) const {
    const auto value = [&](PropertyID id) {
        return fields[id] ? fields[id]->value : TagEditingValue();
    };
    const auto writeText = [&](PropertyID id, const QString& stored,
                               const std::function<void(const QString&)>& setter) {
        if (!edited(id)) return;
        const QString text = value(id).textOrNull();
        // Null and empty text count as the same, so an edit from empty to nothing calls no setter.
        // Clearing a stored "House" calls it, and retyping "House" does not.
        if (text.isEmpty() ? !stored.isEmpty() : text != stored) setter(text);
    };
    const auto writeNumber = [&](PropertyID id, qint64 stored,
                                 const std::function<void(qint64)>& setter) {
        if (!edited(id)) return;
        const qint64 number = value(id).wholeNumberReading();
        if (number != stored) setter(number);
    };
    writeText(PropertyID::Title, tag.title(), [&](const QString& v) { tag.setTitle(v); });
    writeText(PropertyID::Artist, tag.artist(), [&](const QString& v) { tag.setArtist(v); });
    writeText(PropertyID::Album, tag.album(), [&](const QString& v) { tag.setAlbum(v); });
    writeText(PropertyID::Genre, tag.genre(), [&](const QString& v) { tag.setGenre(v); });
    writeText(PropertyID::Grouping, tag.grouping(), [&](const QString& v) { tag.setGrouping(v); });
    // Only nothing clears the additional comments; a tag that cannot drop comments keeps them.
    if (edited(PropertyID::AdditionalComments) &&
        value(PropertyID::AdditionalComments).isNothing() && tag.canDeleteExtraneousComments() &&
        !tag.allComments().isEmpty()) {
        tag.deleteExtraneousComments();
        tag.deleteID3v1Comment();
        // The primary comment is written from the snapshot whether or not it was edited, so the
        // tag has it whatever the two deletions took.
        tag.setComment(value(PropertyID::PrimaryComment).textOrNull());
    } else {
        writeText(PropertyID::PrimaryComment, tag.comment(),
                  [&](const QString& v) { tag.setComment(v); });
    }
    if (edited(PropertyID::Artwork)) {
        const TagEditingValue artworkValue = value(PropertyID::Artwork);
        const QImage* image = artworkValue.image();
        tag.replaceOriginalImage(image ? *image : QImage());
    }
    writeText(PropertyID::Key, tag.initialKey(), [&](const QString& v) { tag.setInitialKey(v); });
    writeNumber(PropertyID::Energy, tag.energyLevel(), [&](qint64 v) { tag.setEnergyLevel(v); });
    writeNumber(PropertyID::Bpm, tag.tempo(), [&](qint64 v) { tag.setTempo(v); });
    const std::optional<Field>& flag = fields[PropertyID::HasID3v1];
    const bool* wasOn = flag ? flag->originalValue.boolean() : nullptr;
    const bool* isOn = flag ? flag->value.boolean() : nullptr;
    // Set on each run, and true just for a flag that was on and is now off. A flag that was off
    // before, or has no record, gives false.
    tag.setShouldStripID3v1Tag(wasOn && *wasOn && isOn && !*isOn);
}

void TagEditingFileSave::write() {
    saved = tagItem->saveTagChangesForDataSong(song, &error, [this](HVXTag& tag) { applyTo(tag); });
    // Read after the save and on the writing thread, so finishSave need not open the file on the
    // main thread.
    if (saved) artwork = row->loadArtworkImage();
}
