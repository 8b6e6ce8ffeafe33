#pragma once
// Song lists computed from the library: the library's songs filtered by a predicate, and the
// songs analysed within a recent interval. Not stored.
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

    // Computed on every call: the library's songs matching the predicate (all without one).
    QList<std::shared_ptr<HVXDataSong>> songs() const override;
    // Kept, but never read back.
    void setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) override { m_songs = songs; }

signals:
    // "songs" may differ: the predicate or the library's songs changed.
    void songsChanged();

private:
    QString m_name;
    qint16 m_index = 0;
    QString m_filter;
    std::optional<HVXPredicate> m_predicate;
    std::shared_ptr<HVXDataCollection> m_libraryCollection;
    QMetaObject::Connection m_libraryConnection;
    QList<std::shared_ptr<HVXDataSong>> m_songs;
};

class HVXDataRecentsCollection : public HVXDataSmartCollection {
    Q_OBJECT
public:
    double interval() const { return m_interval; }
    void setInterval(double seconds);
    // "analysisDate >= now - interval", computed when asked.
    std::optional<HVXPredicate> predicate() const override;

private:
    double m_interval = 0;
};
