#pragma once
// A stored collection: the library (every song) or one the user made.
#include "HVXDataAttributes.h"
#include "HVXDataSongCollection.h"
#include "platform/managedobjects/HVXManagedObject.h"

class HVXDataCollection : public HVXManagedObject, public HVXDataSongCollection {
    Q_OBJECT
public:
    static QString entityName();

    HVX_ATTRIBUTE(bool, isLibrary, IsLibrary)
    QString name() const override { return value(QStringLiteral("name")).toString(); }
    void setName(const QString& name) override;
    qint16 index() const override { return value(QStringLiteral("index")).value<qint16>(); }
    void setIndex(const qint16& index) override;
    QString filter() const override { return value(QStringLiteral("filter")).toString(); }
    void setFilter(const QString& filter) override;

    QList<std::shared_ptr<HVXDataSong>> songs() const override;
    qsizetype songCount() const override { return objectCount(QStringLiteral("songs")); }
    // Replaces the whole set and posts HVXDataCollectionDidUpdateSongsNotification.
    void setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) override;
    // Adding or removing one song does not post.
    void addSong(const std::shared_ptr<HVXDataSong>& song);
    void removeSong(const std::shared_ptr<HVXDataSong>& song);

    bool isLibraryCollection() const { return isLibrary(); }
    bool isUserCollection() const override { return !isLibrary(); }
};
