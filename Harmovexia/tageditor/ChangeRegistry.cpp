#include "ChangeRegistry.h"

#include "platform/foundation/HVXNotificationCenter.h"

ChangeRegistry& ChangeRegistry::sharedRegistry() {
    static ChangeRegistry registry;
    return registry;
}

void ChangeRegistry::setHasChanges(bool hasChanges) {
    if (m_hasChanges == hasChanges) return;
    m_hasChanges = hasChanges;
    emit hasChangesChanged();
}

void ChangeRegistry::saveAllChanges() {
    ++m_saveCount;
    HVXNotificationCenter::defaultCenter().post(TagEditingFileChangeRequestedNotification, this);
    setHasChanges(false);
}

void ChangeRegistry::discardAllChanges() {
    ++m_discardCount;
    HVXNotificationCenter::defaultCenter().post(TagEditingFileChangeDiscardRequestedNotification,
                                                this);
    setHasChanges(false);
}
