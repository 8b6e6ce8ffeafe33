#include "ChangeRegistry.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

#include "platform/foundation/HVXNotificationCenter.h"

ChangeRegistry& ChangeRegistry::sharedRegistry() {
    // Made once and never freed; it lives on the main thread whichever thread asked first.
    static ChangeRegistry* const registry = [] {
        auto* made = new ChangeRegistry;
        if (QCoreApplication* application = QCoreApplication::instance()) {
            made->moveToThread(application->thread());
        }
        return made;
    }();
    return *registry;
}

void ChangeRegistry::setHasChanges(bool hasChanges) {
    if (m_hasChanges == hasChanges) return;
    m_hasChanges = hasChanges;
    emit hasChangesChanged();
}

void ChangeRegistry::saveAllChanges() {
    HVXNotificationCenter::defaultCenter().post(TagEditingFileChangeRequestedNotification, this);
}

void ChangeRegistry::discardAllChanges() {
    HVXNotificationCenter::defaultCenter().post(TagEditingFileChangeDiscardRequestedNotification,
                                                this);
}

void ChangeRegistry::postChange(ChangeKind kind, QObject* object,
                                const QList<TagEditingPropertyID>& propertyIDs,
                                std::optional<qint64> row) {
    QStringList rawValues;
    for (TagEditingPropertyID id : propertyIDs) rawValues.append(id.rawValue());
    QVariantMap userInfo;
    if (!rawValues.isEmpty()) userInfo.insert(TagEditingFileChangedPropertyRawValuesKey, rawValues);
    if (row) userInfo.insert(TagEditingFileRowIndexKey, *row);
    static const QString kNames[] = {TagEditingFileChangeWasMadeNotification,
                                     TagEditingFileChangesWereSavedNotification,
                                     TagEditingFileChangeWasRevertedNotification};
    HVXNotificationCenter::defaultCenter().post(kNames[int(kind)], object ? object : this,
                                                userInfo);
}
