/*
 * Gives a cue point its full and short name, falling back to a number taken from the owning song's
 * time order. That number is not stored: each call fetches sortedCuePoints() from the song and
 * looks for this object in it, so it can shift when other cue points come, go or move.
 */
#include "HVXDataCuePoint.h"

#include <QCoreApplication>

#include "HVXDataEntities.h"
#include "HVXDataSong.h"

QString HVXDataCuePoint::entityName() { return HVXCuePointEntityName; }

std::shared_ptr<HVXDataSong> HVXDataCuePoint::song() const {
    return std::dynamic_pointer_cast<HVXDataSong>(object(QStringLiteral("song")));
}

void HVXDataCuePoint::setSong(const std::shared_ptr<HVXDataSong>& song) {
    setObject(QStringLiteral("song"), song);
}

void HVXDataCuePoint::didChangeValueForKey(const QString& key) {
    // Only the time decides the order, so a change of name or energy level leaves it standing.
    if (key != QLatin1String("time")) return;
    if (const std::shared_ptr<HVXDataSong> owner = song()) owner->forgetCuePointOrder();
}

qsizetype HVXDataCuePoint::position() const {
    const std::shared_ptr<HVXDataSong> owner = song();
    if (!owner) return -1;
    const QList<std::shared_ptr<HVXDataCuePoint>> sorted = owner->sortedCuePoints();
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (sorted[i].get() == this) return i;
    }
    return -1;
}

QString HVXDataCuePoint::name() const {
    const QVariant stored = value(QStringLiteral("name"));
    // An empty but non-null name counts as stored and is returned as it is; only nil falls through
    // to the number.
    if (stored.isValid() && !stored.isNull()) return stored.toString();
    const qsizetype index = position();
    if (index < 0) return QCoreApplication::translate("HVXDataCuePoint", "Cue");
    return QCoreApplication::translate("HVXDataCuePoint", "Cue %1").arg(index + 1);
}

void HVXDataCuePoint::setName(const QString& name) {
    setValue(QStringLiteral("name"), HVXAttributeValue(name));
}

QString HVXDataCuePoint::shortName() const {
    const QVariant stored = value(QStringLiteral("name"));
    // A stored "Drop" gives "D"; without a name, the third cue point has position 2 and gives "3".
    if (stored.isValid() && !stored.isNull()) return stored.toString().left(1);
    const qsizetype index = position();
    return index < 0 ? QString() : QString::number(index + 1);
}
