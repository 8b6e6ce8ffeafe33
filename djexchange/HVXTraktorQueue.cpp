/*
 * Connects the general export queue to the Traktor collection. A request enters through
 * setCuePoints and is filed under its path; TraktorCollection is the adapter through which the
 * queue checks, reloads, changes and saves the database. The work on one entry is in apply, which
 * tells by its result whether the entry was changed.
 */
#include "HVXTraktorQueue.h"

#include <QFileInfo>
#include <algorithm>

#include "HVXDJCuePointArray.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace HVXDJ {

const QString HVXTraktorQueueProgressChangedNotification =
    QStringLiteral("HVXTraktorQueueProgressChangedNotification");

namespace {

class TraktorCollection : public HVXDJExportCollection {
public:
    explicit TraktorCollection(std::shared_ptr<HVXTraktorDatabase> database)
        : m_database(std::move(database)) {}

    bool canExport(HVXError* error) override {
        return HVXTraktorDatabase::canExportToTraktor(error);
    }
    bool isLoaded() override { return database().isTraktorDBLoaded(); }
    bool needsReloading() override { return database().needsReloading(); }
    QString filePath() override {
        // Uses the static lookup, as canExport does, so asking for the path does not open the
        // shared database.
        return HVXTraktorDatabase::traktorDatabaseFileURL().toLocalFile();
    }
    bool reload(HVXError* error) override { return database().reload(error); }
    QString programName() const override { return QStringLiteral("traktor"); }

    // Returns true only after changing the entry. An unknown file, an entry that is too new, cues
    // to be kept and an unchanged result all give false.
    bool apply(const QString& path, const HVXDJExportQueueItem& item) override {
        const std::shared_ptr<HVXTraktorTrack> track =
            database().trackForSongFileAtURL(QUrl::fromLocalFile(path));
        if (!track) return false;
        const QDateTime entryDate = track->modificationDate();
        if (!entryDate.isValid() || !(item.modificationDate > entryDate)) {
            HVXLog(
                QStringLiteral("Skipping track '%1' (modified)").arg(QFileInfo(path).fileName()));
            return false;
        }
        const QList<HVXTraktorCuePoint> oldCues = track->cues();
        // Type 4 is a grid marker ("Grid" in typeName). Markers do not count as cues here and
        // survive the replacement below, since beatTimes depends on them.
        const bool holdsCues =
            std::any_of(oldCues.begin(), oldCues.end(),
                        [](const HVXTraktorCuePoint& cue) { return cue.type() != 4; });
        if (item.existingCues == HVXDJExistingCues::Keep && holdsCues) {
            HVXLog(QStringLiteral("Keeping the cue points of track '%1'")
                       .arg(QFileInfo(path).fileName()));
            return false;
        }
        QList<HVXTagCuePoint> cuePoints = sortedCuePoints(item.cuePoints);
        if (const auto beats = track->beatTimes()) {
            cuePoints = cuePointsAdjustedToBeatTimes(cuePoints, *beats);
        }
        QList<HVXTraktorCuePoint> newCues;
        newCues.reserve(cuePoints.size());
        // Hot cue numbers come from the position in the sorted, beat-adjusted list, so numbering
        // has to follow both steps.
        for (qsizetype i = 0; i < cuePoints.size(); ++i) {
            newCues.append(HVXTraktorCuePoint::traktorCueWithCuePoint(cuePoints[i], i));
        }

        // Builds the list the entry would end up with, markers first, to compare it with the
        // present one. The new cues are normalized because a cue read from the file has already
        // been through the file's number format.
        QList<HVXTraktorCuePoint> result;
        for (const HVXTraktorCuePoint& cue : oldCues) {
            if (cue.type() == 4) result.append(cue);
        }
        for (const HVXTraktorCuePoint& cue : newCues) result.append(cue.normalized());
        // An entry whose cues come out the same keeps its elements and its stamp.
        if (result == oldCues) return false;

        // Goes from the back so that a removal does not shift positions still to be visited: of
        // cues 1 and 3, removing 3 first leaves 1 in place.
        for (qsizetype i = oldCues.size() - 1; i >= 0; --i) {
            if (oldCues[i].type() != 4) track->removeCueAtIndex(i);
        }
        // The old cues are gone by now, so the numbers 0, 1, 2 do not meet an outgoing cue with
        // the same number.
        for (const HVXTraktorCuePoint& cue : newCues) track->addCue(cue);
        return true;
    }

    bool save(HVXError* error) override { return database().save(error); }

private:
    // Fetches the shared database on first need, so building a queue does not open the collection.
    // The pointer is set without a lock, so calls must not overlap.
    HVXTraktorDatabase& database() {
        if (!m_database) m_database = HVXTraktorDatabase::sharedDatabase();
        return *m_database;
    }

    std::shared_ptr<HVXTraktorDatabase> m_database;
};

}  // namespace

std::shared_ptr<HVXTraktorQueue> HVXTraktorQueue::sharedQueue() {
    static const std::shared_ptr<HVXTraktorQueue> shared = std::make_shared<HVXTraktorQueue>();
    return shared;
}

HVXTraktorQueue::HVXTraktorQueue(std::shared_ptr<HVXTraktorDatabase> database,
                                 std::shared_ptr<HVXDJExportClock> clock)
    : HVXDJExportQueue("com.harmovexia.TraktorQueue", HVXTraktorQueueProgressChangedNotification,
                       std::make_unique<TraktorCollection>(std::move(database)), std::move(clock)) {
}

HVXTraktorQueue::~HVXTraktorQueue() = default;

void HVXTraktorQueue::setCuePoints(const HVXTagCuePointList& cuePoints, const QString& path,
                                   HVXDJExistingCues existingCues) {
    if (path.isEmpty()) {
        HVXLog(
            QStringLiteral("%1: discarded request for nil path").arg(QLatin1String(Q_FUNC_INFO)));
        return;
    }
    fileRequest(path, cuePoints, false, false, existingCues);
}

}  // namespace HVXDJ
