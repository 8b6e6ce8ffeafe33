/*
 * Builds rows in a known saved or unsaved state and turns the registry's notifications into plain
 * values that tests can compare. A test installs wrappers on rows without a song, acts on them,
 * then calls take() on a ChangeNoticeRecorder to get what was announced since the last call.
 */
#pragma once
// Rows and notices of the tag table's tests: rows without a song holding given titles, and a
// record of the registry's change notices.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "platform/foundation/HVXNotificationCenter.h"

using PropertyID = TagEditingPropertyID;

// Original and value are equal and the changed flag is false, so the cell counts as unchanged.
inline TagEditingFile::WrapperPointer savedWrapper(PropertyID id, const TagEditingValue& value) {
    return std::make_shared<TagEditingRevertableWrapper>(value, value, false, id, nullptr);
}

// The original is kept beside the differing value, which is what a later revert goes back to.
inline TagEditingFile::WrapperPointer unsavedWrapper(PropertyID id, const TagEditingValue& original,
                                                     const TagEditingValue& value) {
    return std::make_shared<TagEditingRevertableWrapper>(original, value, true, id, nullptr);
}

// An empty title becomes a value of nothing, not an empty text.
inline std::shared_ptr<TagEditingFile> rowWithTitle(const QString& title) {
    auto row = TagEditingFile::withDataSong(nullptr);
    row->setWrapper(PropertyID::Title,
                    savedWrapper(PropertyID::Title, TagEditingValue::textOrNothing(title)));
    return row;
}

// Gives the same marker for a missing wrapper and for a value that is not text, so callers need no
// null check.
inline QString titleOf(const std::shared_ptr<TagEditingFile>& row) {
    const auto wrapper = row->wrapper(PropertyID::Title);
    const QString* text = wrapper ? wrapper->value().text() : nullptr;
    return text ? *text : QStringLiteral("<none>");
}

// Equality compares the object by address, so a notice matches only for the very same row object,
// which it does not own. A missing row index differs from index 0.
struct ChangeNotice {
    ChangeRegistry::ChangeKind kind;
    const QObject* object;
    QStringList properties;
    std::optional<qint64> row;
    bool operator==(const ChangeNotice&) const = default;
};

// Records the made, saved and reverted notices while it lives.
class ChangeNoticeRecorder {
public:
    // The observers capture this, so the recorder has to stay where it was built.
    ChangeNoticeRecorder() {
        const std::pair<QString, ChangeRegistry::ChangeKind> kinds[] = {
            {TagEditingFileChangeWasMadeNotification, ChangeRegistry::ChangeKind::made},
            {TagEditingFileChangesWereSavedNotification, ChangeRegistry::ChangeKind::saved},
            {TagEditingFileChangeWasRevertedNotification, ChangeRegistry::ChangeKind::reverted}};
        for (const auto& [name, kind] : kinds) {
            m_observers.push_back(HVXNotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this, kind](const HVXNotification& note) {
                    const QVariantMap info = note.userInfo();
                    // Left empty if the key is absent; converting a missing entry would give 0 and
                    // look like the first row.
                    std::optional<qint64> row;
                    if (info.contains(TagEditingFileRowIndexKey))
                        row = info.value(TagEditingFileRowIndexKey).toLongLong();
                    notices.append(
                        {kind, note.object(),
                         info.value(TagEditingFileChangedPropertyRawValuesKey).toStringList(),
                         row});
                }));
        }
    }
    QList<ChangeNotice> take() { return std::exchange(notices, {}); }

    QList<ChangeNotice> notices;

private:
    // Declared after notices and so destroyed before it, which keeps the list alive for as long as
    // the observers that append to it.
    std::vector<HVXNotificationObserver> m_observers;
};
