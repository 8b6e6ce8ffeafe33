#pragma once
/*
 * ChangeRegistry: the one process-wide object through which the tag editor announces unsaved
 * tag edits. It decides nothing: the editors set hasChanges (YES when they post a made change, NO
 * at the end of a save or revert pass) and post their changes here; the application asks it to
 * save or discard every edit before quitting.
 *
 * - sharedRegistry is made on first call (safe against concurrent first calls) and never freed.
 * - saveAllChanges and discardAllChanges post their request with the registry as sender and no
 *   user info; they leave hasChanges as it is. saveAllChanges then waits, serving events, until
 *   the save it started has ended (isSaving back to NO), so that its callers go on with the edits
 *   in the files.
 * - isSaving is YES while a save pass writes files (set by the pass).
 * - postChange posts the notification of its kind with the object, or the registry when none is
 *   given, and a user info that is always there: the properties' raw values in order (duplicates
 *   kept) when any are given, and the row index when one is (0 included).
 * Posting is synchronous: every observer has run when a call returns. Main thread.
 */
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "TagEditingPropertyID.h"

inline const QString TagEditingFileChangeWasMadeNotification =
    QStringLiteral("TagEditingFileChangeWasMadeNotification");
inline const QString TagEditingFileChangesWereSavedNotification =
    QStringLiteral("TagEditingFileChangesWereSavedNotification");
inline const QString TagEditingFileChangeWasRevertedNotification =
    QStringLiteral("TagEditingFileChangeWasRevertedNotification");
inline const QString TagEditingFileChangeRequestedNotification =
    QStringLiteral("TagEditingFileChangeRequestedNotification");
inline const QString TagEditingFileChangeDiscardRequestedNotification =
    QStringLiteral("TagEditingFileChangeDiscardRequestedNotification");
inline const QString TagEditingFileChangedPropertyRawValuesKey =
    QStringLiteral("TagEditingFileChangedPropertyRawValuesKey");
inline const QString TagEditingFileRowIndexKey = QStringLiteral("TagEditingFileRowIndexKey");

class ChangeRegistry : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasChanges READ hasChanges WRITE setHasChanges NOTIFY hasChangesChanged)
    Q_PROPERTY(bool isSaving READ isSaving WRITE setSaving NOTIFY savingChanged)
public:
    enum class ChangeKind { made = 0, saved = 1, reverted = 2 };

    static ChangeRegistry& sharedRegistry();

    bool hasChanges() const { return m_hasChanges; }
    void setHasChanges(bool hasChanges);
    bool isSaving() const { return m_saving; }
    void setSaving(bool saving);
    void saveAllChanges();
    void discardAllChanges();
    void postChange(ChangeKind kind, QObject* object,
                    const QList<TagEditingPropertyID>& propertyIDs,
                    std::optional<qint64> row = std::nullopt);

signals:
    void hasChangesChanged();
    void savingChanged();

private:
    ChangeRegistry() = default;

    bool m_hasChanges = false;
    bool m_saving = false;
};
