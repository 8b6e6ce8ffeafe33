#pragma once
/*
 * ChangeRegistry: the process-wide registry of unsaved tag edits (stand-in until the tag editor
 * lands). hasChanges is YES while the tag editor holds unsaved edits; the stand-in holds none
 * unless setHasChanges says so. saveAllChanges and discardAllChanges post their requests to the
 * tag table and count the calls. Main thread.
 */
#include <QObject>
#include <QString>

inline const QString TagEditingFileChangeRequestedNotification =
    QStringLiteral("TagEditingFileChangeRequestedNotification");
inline const QString TagEditingFileChangeDiscardRequestedNotification =
    QStringLiteral("TagEditingFileChangeDiscardRequestedNotification");

class ChangeRegistry : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY hasChangesChanged)
public:
    static ChangeRegistry& sharedRegistry();

    bool hasChanges() const { return m_hasChanges; }
    void setHasChanges(bool hasChanges);
    void saveAllChanges();
    void discardAllChanges();

    int saveCount() const { return m_saveCount; }
    int discardCount() const { return m_discardCount; }

signals:
    void hasChangesChanged();

private:
    bool m_hasChanges = false;
    int m_saveCount = 0;
    int m_discardCount = 0;
};
