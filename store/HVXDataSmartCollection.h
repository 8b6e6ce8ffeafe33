#pragma once
// Song lists computed from the library: the library's songs filtered by a predicate, and the
// songs analysed within a recent interval. Not stored.
#include <QDateTime>
#include <QObject>
#include <optional>

#include "HVXDataCollection.h"
#include "HVXDataSongCollection.h"
#include "platform/managedobjects/HVXPredicate.h"

class HVXDataSmartCollection : public QObject, public HVXDataSongCollection {
    Q_OBJECT
public:
    QString name() const override { return m_name; }
    void setName(const QString& name) override { m_name = name; }
    qint16 index() const override { return m_index; }
    void setIndex(const qint16& index) override { m_index = index; }
    QString filter() const override { return m_filter; }
    void setFilter(const QString& filter) override { m_filter = filter; }
    bool isUserCollection() const override { return false; }

    virtual std::optional<HVXPredicate> predicate() const { return m_predicate; }
    void setPredicate(std::optional<HVXPredicate> predicate);
    std::shared_ptr<HVXDataCollection> libraryCollection() const { return m_libraryCollection; }
    void setLibraryCollection(std::shared_ptr<HVXDataCollection> library);

    // The library's songs matching the predicate (all without one), found again once the store
    // has changed, or once the clock moves the first of them out of a predicate that reads it.
    QList<std::shared_ptr<HVXDataSong>> songs() const override;
    // Kept, but never read back.
    void setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) override { m_songs = songs; }
    // Whether the predicate takes the song, were it in the library: a song that joined the
    // library or changed is judged alone, with no walk over the library.
    bool takes(const HVXDataSong& song) const;
    // Until when the predicate's judgement of these songs stands while the store does not change;
    // invalid for as long as it does not.
    virtual QDateTime songsValidUntil(const QList<std::shared_ptr<HVXDataSong>>& songs) const;

signals:
    // "songs" may differ: the predicate or the library's songs changed.
    void songsChanged();
    // Every song is to be judged again: the predicate or the library changed. Before songsChanged.
    void predicateChanged();
    // One song joined (added) or left the library, before songsChanged; null when unknown which.
    void librarySongChanged(HVXDataSong* song, bool added);

protected:
    // A value the predicate reads of a song: by default the store's value of the key path.
    virtual QVariant valueOf(const HVXDataSong& song, const QString& keyPath) const;
    // The predicate reads differently from now on: every song is judged again.
    void rejudgeAll();

private:
    struct FoundSongs {
        QList<std::shared_ptr<HVXDataSong>> songs;
        quint64 storeChangeCount;
        QDateTime validUntil;
    };

    QList<std::shared_ptr<HVXDataSong>> findSongs() const;
    bool takes(const HVXPredicate& filter, const HVXDataSong& song) const;
    bool foundSongsHold() const;

    QString m_name;
    qint16 m_index = 0;
    QString m_filter;
    std::optional<HVXPredicate> m_predicate;
    std::shared_ptr<HVXDataCollection> m_libraryCollection;
    QMetaObject::Connection m_libraryConnection;
    QMetaObject::Connection m_librarySongsConnection;
    QList<std::shared_ptr<HVXDataSong>> m_songs;
    mutable std::optional<FoundSongs> m_found;
};

class HVXDataRecentsCollection : public HVXDataSmartCollection {
    Q_OBJECT
public:
    double interval() const { return m_interval; }
    void setInterval(double seconds);
    // "analysisDate >= now - interval", computed when asked.
    std::optional<HVXPredicate> predicate() const override;
    // Until the first of them was analysed longer ago than the interval.
    QDateTime songsValidUntil(const QList<std::shared_ptr<HVXDataSong>>& songs) const override;

private:
    double m_interval = 0;
};
