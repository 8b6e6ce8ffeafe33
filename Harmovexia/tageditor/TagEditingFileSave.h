#pragma once
/*
 * TagEditingFileSave: one row's save, taken on the main thread when it begins
 * (TagEditingFile::beginSave) with the row's staged fields as they stand then. write() puts them
 * into the file off the main thread; the row takes the outcome back on the main thread
 * (TagEditingFile::finishSave) and compares itself with the fields taken, so an edit made while
 * the file was written stays an edit.
 *
 * - applyTo writes only the edited fields whose value differs from the tag's, so an absent field
 *   left empty or 0 is never created and an emptied one is removed; the artwork only when it was
 *   edited; the ID3v1 tag is stripped when its flag was on in the file and is edited off. Clearing
 *   the additional comments drops them where the tag can, then writes the primary comment.
 * - write (any thread, once) saves through the row's TagItem (which refuses a file changed since
 *   it was read), then, after a save, reads the file's artwork for the reload. saved, error and
 *   artwork hold the outcome.
 */
#include <QImage>
#include <array>
#include <memory>
#include <optional>

#include "TagEditingPropertyID.h"
#include "TagEditingValue.h"
#include "platform/foundation/HVXError.h"

class HVXDataSong;
class HVXTag;
class TagEditingFile;
class TagItem;

struct TagEditingFileSave {
    struct Field {
        TagEditingValue originalValue;
        TagEditingValue value;
        bool hasChanged = false;
    };
    static constexpr int kFieldCount = TagEditingPropertyID::HasID3v1 + 1;

    std::shared_ptr<TagEditingFile> row;
    std::shared_ptr<HVXDataSong> song;
    std::shared_ptr<TagItem> tagItem;
    // Each staged field as the row held it; nothing where the row had no wrapper.
    std::array<std::optional<Field>, kFieldCount> fields;

    bool saved = false;
    HVXError error;
    std::optional<QImage> artwork;

    // Whether the field was there and edited.
    bool edited(TagEditingPropertyID id) const;
    void applyTo(HVXTag& tag) const;
    void write();
};
