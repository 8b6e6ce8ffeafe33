/*
 * Holds two flags that signal only when their value really changes, and turns requests and edits
 * into notifications that other objects act on. Saving hangs on both: the posted request is
 * expected to raise the saving flag, and the drop of that flag ends the wait.
 */
#include "ChangeRegistry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QVariantMap>

#include "platform/foundation/HVXNotificationCenter.h"

ChangeRegistry& ChangeRegistry::sharedRegistry() {
    // Made once and never freed; it lives on the main thread whichever thread asked first.
    static ChangeRegistry* const registry = [] {
        auto* made = new ChangeRegistry;
        // Without an application object the registry stays on the thread that made it.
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

void ChangeRegistry::setSaving(bool saving) {
    if (m_saving == saving) return;
    m_saving = saving;
    emit savingChanged();
}

void ChangeRegistry::saveAllChanges() {
    HVXNotificationCenter::defaultCenter().post(TagEditingFileChangeRequestedNotification, this);
    // Observers have already run here, so a flag still down means that no pass is under way;
    // waiting then could block forever, as no change to false would come.
    if (!m_saving) return;
    // The files are written off the main thread, which serves their hops meanwhile.
    QEventLoop loop;
    // With the loop as context, the connection ends when the loop is destroyed, so the lambda
    // cannot outlive the locals it captures.
    connect(this, &ChangeRegistry::savingChanged, &loop, [&] {
        if (!m_saving) loop.quit();
    });
    loop.exec();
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
    // The order must match the values of ChangeKind, which index this array: reverted is 2 and
    // picks the third name.
    static const QString kNames[] = {TagEditingFileChangeWasMadeNotification,
                                     TagEditingFileChangesWereSavedNotification,
                                     TagEditingFileChangeWasRevertedNotification};
    HVXNotificationCenter::defaultCenter().post(kNames[int(kind)], object ? object : this,
                                                userInfo);
}
