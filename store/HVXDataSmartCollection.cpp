#include "HVXDataSmartCollection.h"

#include <QDateTime>

#include "HVXDataSong.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

void HVXDataSmartCollection::setPredicate(std::optional<HVXPredicate> predicate) {
    m_predicate = std::move(predicate);
    emit songsChanged();
}

void HVXDataSmartCollection::setLibraryCollection(std::shared_ptr<HVXDataCollection> library) {
    disconnect(m_libraryConnection);
    m_libraryCollection = std::move(library);
    if (m_libraryCollection) {
        m_libraryConnection = connect(m_libraryCollection.get(), &HVXManagedObject::valueChanged,
                                      this, [this](const QString& key) {
                                          if (key == QLatin1String("songs")) emit songsChanged();
                                      });
    }
    emit songsChanged();
}

QList<std::shared_ptr<HVXDataSong>> HVXDataSmartCollection::songs() const {
    if (!m_libraryCollection) return {};
    const QList<std::shared_ptr<HVXDataSong>> all = m_libraryCollection->songs();
    const std::optional<HVXPredicate> filter = predicate();
    if (!filter) return all;
    QList<std::shared_ptr<HVXDataSong>> matching;
    for (const auto& song : all) {
        if (filter->evaluate([&](const QString& keyPath) {
                return HVXManagedObjectContext::valueForKeyPath(*song, keyPath);
            })) {
            matching.append(song);
        }
    }
    return matching;
}

void HVXDataRecentsCollection::setInterval(double seconds) {
    m_interval = seconds;
    emit songsChanged();
}

std::optional<HVXPredicate> HVXDataRecentsCollection::predicate() const {
    const QDateTime since = QDateTime::currentDateTimeUtc().addMSecs(qint64(-m_interval * 1000.0));
    return HVXPredicate::compare(QStringLiteral("analysisDate"),
                                 HVXPredicate::Operator::GreaterOrEqual, since);
}
