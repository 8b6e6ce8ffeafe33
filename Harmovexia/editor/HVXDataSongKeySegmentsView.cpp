/*
 * Feeds the key lane with the song's key segments, their pop-up text and their colours. The pop-up
 * and pill share one colour, looked up from the segment's key, while displayedKey separately words
 * a key in the notation chosen in the settings.
 */
#include "HVXDataSongKeySegmentsView.h"

#include "Harmovexia/settings/HVXSettingsReading.h"
#include "Harmovexia/theme/HVXColors.h"
#include "analysis/HVXKeyTable.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongKeySegment.h"

QString displayedKey(const HVXDataSongKeySegment& segment) {
    const qint64 row = HVXIndexForKeywheelKey(segment.key());
    // A key that the key wheel does not know has no row to name, so it reads "All".
    if (row == HVXNotFound) return HVXDataSongKeySegmentsView::tr("All");
    const auto notation =
        HVXKeyNotation(HVXSettings::keyViewOption(HVXUserDefaults::standardUserDefaults()));
    return HVXKeysString(row, HVXNotFound, notation, QStringLiteral("/"));
}

namespace {

const HVXDataSongKeySegment* keySegment(const HVXSongSegmentsView::Segment& segment) {
    return qobject_cast<const HVXDataSongKeySegment*>(segment.get());
}

}  // namespace

QList<HVXSongSegmentsView::Segment> HVXDataSongKeySegmentsView::segmentsOfSong() const {
    QList<Segment> segments;
    for (const auto& segment : song()->keySegments()) segments.append(segment);
    return segments;
}

QString HVXDataSongKeySegmentsView::labelString() const { return tr("Key").toUpper(); }

QString HVXDataSongKeySegmentsView::popUpStringForSegment(const Segment& segment) const {
    const auto* key = keySegment(segment);
    // This is the stored key itself, not the notation that displayedKey would give.
    return key ? key->key() : QString();
}

QColor HVXDataSongKeySegmentsView::popUpColorForSegment(const Segment& segment) const {
    const auto* key = keySegment(segment);
    const QColor color = key ? HVXColors::keyColor(key->key()) : QColor();
    // A segment of another type or a key without a valid colour becomes transparent, so callers
    // receive a valid colour.
    return color.isValid() ? color : QColor(Qt::transparent);
}

QColor HVXDataSongKeySegmentsView::pillColorForSegment(const Segment& segment) const {
    return popUpColorForSegment(segment);
}
