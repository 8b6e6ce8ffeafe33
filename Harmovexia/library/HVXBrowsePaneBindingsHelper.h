#pragma once
/*
 * The counters under the song list: how many rows it shows (as "12 songs" and "12 TRACKS"), and
 * of the shown songs how many are too quiet, too loud, and their clipped peaks together. They
 * follow the songs controller's arranged rows; queue rows count zero for the quality counters.
 * A count's setter always announces it; songsCount changes only when the row count does. While
 * the songs controller reads the shown item's songs from the store, the row count is unknown: its
 * texts are empty.
 * Main thread only.
 */
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/arraycontroller/HVXArrayController.h"

class HVXBrowsePaneBindingsHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 songsCount READ songsCount WRITE setSongsCount NOTIFY songsCountChanged)
    Q_PROPERTY(quint64 quietCount READ quietCount WRITE setQuietCount NOTIFY quietCountChanged)
    Q_PROPERTY(quint64 loudCount READ loudCount WRITE setLoudCount NOTIFY loudCountChanged)
    Q_PROPERTY(quint64 clipCount READ clipCount WRITE setClipCount NOTIFY clipCountChanged)
    Q_PROPERTY(QString songsCountString READ songsCountString NOTIFY songsCountChanged)
    Q_PROPERTY(QString trackCountString READ trackCountString NOTIFY songsCountChanged)
public:
    explicit HVXBrowsePaneBindingsHelper(QObject* parent = nullptr);

    quint64 songsCount() const { return m_songsCount; }
    quint64 quietCount() const { return m_quietCount; }
    quint64 loudCount() const { return m_loudCount; }
    quint64 clipCount() const { return m_clipCount; }
    void setSongsCount(quint64 count);
    void setQuietCount(quint64 count);
    void setLoudCount(quint64 count);
    void setClipCount(quint64 count);

    QString songsCountString() const;
    QString trackCountString() const;

    HVXArrayController* collectionsController() const { return m_collectionsController; }
    void setCollectionsController(HVXArrayController* controller);
    HVXArrayController* songsController() const { return m_songsController; }
    // Counts the new controller's rows at once and whenever they are re-arranged.
    void setSongsController(HVXArrayController* controller);

signals:
    void songsCountChanged();
    void quietCountChanged();
    void loudCountChanged();
    void clipCountChanged();

private:
    struct Counts {
        quint64 quiet = 0;
        quint64 loud = 0;
        quint64 clips = 0;
    };
    static Counts countsOf(const HVXArrayController::Object& row);
    void recount();
    // A row entered the list on its own: its counts join the others.
    void countInsertedRow(int row);

    QPointer<HVXArrayController> m_collectionsController;
    QPointer<HVXArrayController> m_songsController;
    QMetaObject::Connection m_songsObservation;
    QMetaObject::Connection m_rowInsertions;
    quint64 m_songsCount = 0;
    bool m_songsCountKnown = true;
    quint64 m_quietCount = 0;
    quint64 m_loudCount = 0;
    quint64 m_clipCount = 0;
};
