#pragma once
/*
 * TagEditingRevertableWrapper (TagEditingFile::RevertableWrapper): one staged field of a tag
 * editor row, shared by std::shared_ptr. Rows make wrappers; everyone else fetches them from the
 * row, and fetches them again after a load, refresh or save, which replace wrappers whole.
 *
 * - propertyID and originalValue (the value last read from the file) never change.
 * - setValue stores the value, then sets hasChanged when it was NO (valueChanged, then
 *   hasChangedChanged), then calls the change observer. Assigning the value already held counts
 *   as a change; hasChanged goes back to NO only through setHasChanged (the revert pass) or a
 *   new wrapper.
 * - compare: nothing first, then the values' own ordering (TagEditingValue::compare).
 *   caseInsensitiveCompare: two texts case-insensitively, otherwise compare.
 * Main thread.
 */
#include <QObject>
#include <compare>
#include <functional>

#include "TagEditingPropertyID.h"
#include "TagEditingValue.h"

class TagEditingRevertableWrapper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasChanged READ hasChanged WRITE setHasChanged NOTIFY hasChangedChanged)
public:
    using ChangeObserver = std::function<void()>;

    TagEditingRevertableWrapper(TagEditingValue originalValue, TagEditingValue value,
                                bool hasChanged, TagEditingPropertyID propertyID,
                                ChangeObserver changeObserver);

    TagEditingPropertyID propertyID() const { return m_propertyID; }
    const TagEditingValue& originalValue() const { return m_originalValue; }
    const TagEditingValue& value() const { return m_value; }
    void setValue(const TagEditingValue& value);
    bool hasChanged() const { return m_hasChanged; }
    void setHasChanged(bool hasChanged);
    const ChangeObserver& changeObserver() const { return m_changeObserver; }

    std::weak_ordering compare(const TagEditingRevertableWrapper& other) const;
    std::weak_ordering caseInsensitiveCompare(const TagEditingRevertableWrapper& other) const;

signals:
    void valueChanged();
    void hasChangedChanged();

private:
    const TagEditingPropertyID m_propertyID;
    const TagEditingValue m_originalValue;
    TagEditingValue m_value;
    bool m_hasChanged;
    const ChangeObserver m_changeObserver;
};
