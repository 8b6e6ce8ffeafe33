/*
 * Computes song lists by running a predicate over the library collection's songs and remembers the
 * last result. songs() reuses that result while the context's change count is the same and its
 * time limit, if any, has not passed; otherwise it searches again. Changes to the predicate or
 * library go through rejudgeAll, which drops the result and signals listeners. The recents variant
 * supplies a predicate that depends on the clock, and with it a time limit.
 */
#include "HVXDataSmartCollection.h"

#include <QDateTime>

#include "HVXDataSong.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

void HVXDataSmartCollection::setPredicate(std::optional<HVXPredicate> predicate) {
    m_predicate = std::move(predicate);
    rejudgeAll();
}

void HVXDataSmartCollection::rejudgeAll() {
    // Dropped before the signals go out, so a slot that calls songs() gets a new search and not
    // the old result.
    m_found.reset();
    emit predicateChanged();
    emit songsChanged();
}

void HVXDataSmartCollection::setLibraryCollection(std::shared_ptr<HVXDataCollection> library) {
    // The connections to the previous library go first; otherwise its changes would still be
    // announced here after the switch.
    disconnect(m_libraryConnection);
    disconnect(m_librarySongsConnection);
    m_libraryCollection = std::move(library);
    if (m_libraryCollection) {
        m_libraryConnection = connect(m_libraryCollection.get(), &HVXManagedObject::valueChanged,
                                      this, [this](const QString& key) {
                                          if (key == QLatin1String("songs")) emit songsChanged();
                                      });
        m_librarySongsConnection =
            connect(m_libraryCollection.get(), &HVXManagedObject::toManyChanged, this,
                    [this](const QString& key, HVXManagedObject* song, bool added) {
                        if (key == QLatin1String("songs"))
                            emit librarySongChanged(qobject_cast<HVXDataSong*>(song), added);
                    });
    }
    rejudgeAll();
}

QList<std::shared_ptr<HVXDataSong>> HVXDataSmartCollection::songs() const {
    if (foundSongsHold()) return m_found->songs;
    QList<std::shared_ptr<HVXDataSong>> found = findSongs();
    // Songs of no context change unannounced: they are found at every call.
    if (const HVXManagedObjectContext* context =
            m_libraryCollection ? m_libraryCollection->managedObjectContext() : nullptr) {
        m_found = FoundSongs{found, context->changeCount(), songsValidUntil(found)};
    }
    return found;
}

bool HVXDataSmartCollection::foundSongsHold() const {
    if (!m_found || !m_libraryCollection) return false;
    const HVXManagedObjectContext* context = m_libraryCollection->managedObjectContext();
    // An invalid time limit means the clock plays no part, and only the change count decides.
    return context && context->changeCount() == m_found->storeChangeCount &&
           (!m_found->validUntil.isValid() ||
            QDateTime::currentDateTimeUtc() <= m_found->validUntil);
}

QList<std::shared_ptr<HVXDataSong>> HVXDataSmartCollection::findSongs() const {
    if (!m_libraryCollection) return {};
    // Asked for once per search, so all songs are judged by the same predicate even when it is
    // computed from the current time.
    const std::optional<HVXPredicate> filter = predicate();
    if (!filter) return m_libraryCollection->songs();
    QList<std::shared_ptr<HVXDataSong>> matching;
    m_libraryCollection->forEachObject(
        QStringLiteral("songs"), [&](const HVXManagedObject::Pointer& object) {
            const auto* song = dynamic_cast<const HVXDataSong*>(object.get());
            // The dynamic_cast has proved the type by now, which is what permits the static cast
            // below.
            if (song && takes(*filter, *song))
                matching.append(std::static_pointer_cast<HVXDataSong>(object));
        });
    return matching;
}

bool HVXDataSmartCollection::takes(const HVXDataSong& song) const {
    const std::optional<HVXPredicate> filter = predicate();
    return !filter || takes(*filter, song);
}

bool HVXDataSmartCollection::takes(const HVXPredicate& filter, const HVXDataSong& song) const {
    return filter.evaluate([&](const QString& keyPath) { return valueOf(song, keyPath); });
}

// An override that reads values from outside the store must call rejudgeAll when they change, as
// the change count does not show it.
QVariant HVXDataSmartCollection::valueOf(const HVXDataSong& song, const QString& keyPath) const {
    return HVXManagedObjectContext::valueForKeyPath(song, keyPath);
}

// A subclass whose predicate reads the clock has to override this, or its result would outlive its
// truth.
QDateTime HVXDataSmartCollection::songsValidUntil(
    const QList<std::shared_ptr<HVXDataSong>>&) const {
    return {};
}

void HVXDataRecentsCollection::setInterval(double seconds) {
    m_interval = seconds;
    // The remembered time limit was worked out with the old interval, so the result has to go.
    rejudgeAll();
}

std::optional<HVXPredicate> HVXDataRecentsCollection::predicate() const {
    const QDateTime since = QDateTime::currentDateTimeUtc().addMSecs(qint64(-m_interval * 1000.0));
    return HVXPredicate::compare(QStringLiteral("analysisDate"),
                                 HVXPredicate::Operator::GreaterOrEqual, since);
}

// As time passes with the store unchanged, songs can only drop out, so the earliest analysis date
// sets the limit. With an interval of 3600 and songs analysed at 10:00 and 10:20, the result
// stands until 11:00, inclusive, matching GreaterOrEqual. An empty list has no limit, since no
// song can enter without a store change.
QDateTime HVXDataRecentsCollection::songsValidUntil(
    const QList<std::shared_ptr<HVXDataSong>>& songs) const {
    QDateTime earliest;
    for (const auto& song : songs) {
        const QDateTime analysed = song->analysisDate();
        if (!earliest.isValid() || analysed < earliest) earliest = analysed;
    }
    return earliest.isValid() ? earliest.addMSecs(qint64(m_interval * 1000.0)) : QDateTime();
}
