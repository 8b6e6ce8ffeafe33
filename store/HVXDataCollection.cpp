/*
 * Reads and writes a collection's attributes and its songs by key through HVXManagedObject,
 * keeping no copy of its own. Strings go through HVXAttributeValue, so a null name or filter is
 * stored as nil. All song operations work on the one relationship "songs".
 */
#include "HVXDataCollection.h"

#include "HVXDataEntities.h"
#include "HVXDataSong.h"
#include "platform/foundation/HVXNotificationCenter.h"

QString HVXDataCollection::entityName() { return HVXCollectionEntityName; }

void HVXDataCollection::setName(const QString& name) {
    setValue(QStringLiteral("name"), HVXAttributeValue(name));
}

void HVXDataCollection::setIndex(const qint16& index) {
    setValue(QStringLiteral("index"), QVariant::fromValue(index));
}

void HVXDataCollection::setFilter(const QString& filter) {
    setValue(QStringLiteral("filter"), HVXAttributeValue(filter));
}

QList<std::shared_ptr<HVXDataSong>> HVXDataCollection::songs() const {
    QList<std::shared_ptr<HVXDataSong>> result;
    forEachObject(QStringLiteral("songs"), [&](const Pointer& object) {
        if (auto song = std::dynamic_pointer_cast<HVXDataSong>(object))
            result.append(std::move(song));
    });
    return result;
}

void HVXDataCollection::setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) {
    // The current songs are copied first, so removing does not alter the relationship while it is
    // walked. Going from A, B to B, C removes A, then passes both B and C to addObject.
    const QList<std::shared_ptr<HVXDataSong>> current = this->songs();
    for (const auto& song : current) {
        if (!songs.contains(song)) removeObject(QStringLiteral("songs"), song);
    }
    for (const auto& song : songs) addObject(QStringLiteral("songs"), song);
    // Posted after both loops, so an observer that reads songs() finds the finished set.
    HVXNotificationCenter::defaultCenter().post(HVXDataCollectionDidUpdateSongsNotification, this);
}

void HVXDataCollection::addSong(const std::shared_ptr<HVXDataSong>& song) {
    addObject(QStringLiteral("songs"), song);
}

void HVXDataCollection::removeSong(const std::shared_ptr<HVXDataSong>& song) {
    removeObject(QStringLiteral("songs"), song);
}
