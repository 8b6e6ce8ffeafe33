#pragma once
/*
 * FileCopyingManager: the file copier (stand-in until the tag editor lands). isCopying is YES
 * while copies are queued; the stand-in copies nothing unless setCopying says so. cancelCopying
 * ends every queued copy; bringWindowToFront would show the progress window. Both calls are
 * counted. Main thread.
 */
#include <QObject>

class FileCopyingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCopying READ isCopying NOTIFY isCopyingChanged)
public:
    static FileCopyingManager& sharedManager();

    bool isCopying() const { return m_copying; }
    void setCopying(bool copying);
    void cancelCopying();
    void bringWindowToFront() { ++m_bringToFrontCount; }

    int cancelCount() const { return m_cancelCount; }
    int bringToFrontCount() const { return m_bringToFrontCount; }

signals:
    void isCopyingChanged();

private:
    bool m_copying = false;
    int m_cancelCount = 0;
    int m_bringToFrontCount = 0;
};
