/*
 * Keeps a field's staged value beside its original and announces edits through signals and an
 * observer callback. The two comparisons order wrappers by their staged values, with the
 * case-insensitive one falling back on the plain one.
 */
#include "TagEditingRevertableWrapper.h"

TagEditingRevertableWrapper::TagEditingRevertableWrapper(TagEditingValue originalValue,
                                                         TagEditingValue value, bool hasChanged,
                                                         TagEditingPropertyID propertyID,
                                                         ChangeObserver changeObserver)
    : m_propertyID(propertyID),
      m_originalValue(std::move(originalValue)),
      m_value(std::move(value)),
      m_hasChanged(hasChanged),
      m_changeObserver(std::move(changeObserver)) {}

void TagEditingRevertableWrapper::setValue(const TagEditingValue& value) {
    m_value = value;
    emit valueChanged();
    if (!m_hasChanged) setHasChanged(true);
    // Runs last, so the observer already sees the new value and a raised flag.
    if (m_changeObserver) m_changeObserver();
}

void TagEditingRevertableWrapper::setHasChanged(bool hasChanged) {
    if (m_hasChanged == hasChanged) return;
    m_hasChanged = hasChanged;
    emit hasChangedChanged();
}

std::weak_ordering TagEditingRevertableWrapper::compare(
    const TagEditingRevertableWrapper& other) const {
    if (m_value.isNothing() || other.m_value.isNothing()) {
        // The operands are swapped because false sorts before true: when only this value is
        // nothing, false <=> true gives less.
        return other.m_value.isNothing() <=> m_value.isNothing();
    }
    return m_value.compare(other.m_value);
}

std::weak_ordering TagEditingRevertableWrapper::caseInsensitiveCompare(
    const TagEditingRevertableWrapper& other) const {
    const QString* mine = m_value.text();
    const QString* theirs = other.m_value.text();
    if (!mine || !theirs) return compare(other);
    const int result = mine->compare(*theirs, Qt::CaseInsensitive);
    // Texts differing only in case, such as "abc" and "ABC", come out equivalent.
    return result <=> 0;
}
