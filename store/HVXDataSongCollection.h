#pragma once
// A list of songs the library browser shows: the library, a user collection, or a list computed
// from the library.
#include <QList>
#include <QString>
#include <memory>

class HVXDataSong;

inline const QString HVXDataCollectionDidUpdateSongsNotification =
    QStringLiteral("HVXDataCollectionDidUpdateSongsNotification");

class HVXDataSongCollection {
public:
    virtual ~HVXDataSongCollection() = default;
    virtual QString name() const = 0;
    virtual void setName(const QString& name) = 0;
    virtual qint16 index() const = 0;
    virtual void setIndex(const qint16& index) = 0;
    virtual QList<std::shared_ptr<HVXDataSong>> songs() const = 0;
    virtual void setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) = 0;
    // songs().size(), without making the list where the collection can.
    virtual qsizetype songCount() const { return songs().size(); }
    virtual QString filter() const = 0;
    virtual void setFilter(const QString& filter) = 0;
    // A stored collection other than the library.
    virtual bool isUserCollection() const = 0;
};
