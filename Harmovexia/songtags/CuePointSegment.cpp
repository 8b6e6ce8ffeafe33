/*
 * Answers a song segment's times, names and length from its two cue points, with fallbacks where
 * one is missing, and writes changes back into them. Reads go straight to the cue point, while the
 * setters first pass through isWritable. For a segment without an end, endTime goes through
 * songEndTime, which tries the three helper lookups in turn and keeps the outcome. The observer
 * turns the cue points' valueChanged into signals for the values that depend on them.
 */
#include "CuePointSegment.h"

#include <QHash>
#include <limits>

#include "analysis/HVXBeats.h"
#include "engine/waveform/HVXNewWaveform.h"
#include "store/HVXDataCuePoint.h"
#include "store/HVXDataSong.h"
#include "store/HVXDataSongEnergySegment.h"
#include "store/HVXDataSongWaveform.h"

namespace {

bool isWritable(const std::shared_ptr<HVXDataCuePoint>& cuePoint) {
    return cuePoint && !cuePoint->isDeleted();
}

std::optional<double> latestEnergySegmentEnd(const HVXDataSong& song) {
    std::optional<double> end;
    double latestStart = -std::numeric_limits<double>::infinity();
    for (const auto& segment : song.energySegments()) {
        // The start decides, not the largest end: segments 0 to 100 and 50 to 80 give 80. Among
        // equal starts the one listed later wins.
        if (segment->startTime() >= latestStart) {
            latestStart = segment->startTime();
            end = segment->endTime();
        }
    }
    return end;
}

std::optional<double> waveformDuration(const HVXDataSong& song) {
    const auto stored = song.waveform();
    const auto waveform =
        stored ? std::dynamic_pointer_cast<HVXNewWaveform>(stored->object()) : nullptr;
    // Written as a negated comparison so that a NaN duration is turned away too, and the caller
    // goes on to the beats.
    if (!waveform || !(waveform->duration() > 0.0)) return std::nullopt;
    return waveform->duration();
}

std::optional<double> lastBeatTime(const HVXDataSong& song) {
    const auto beats = std::dynamic_pointer_cast<HVXBeats>(song.beats());
    if (!beats || beats->beatTimes().isEmpty()) return std::nullopt;
    return beats->beatTimes().last();
}

}  // namespace

CuePointSegment::CuePointSegment(std::shared_ptr<HVXDataCuePoint> start,
                                 std::shared_ptr<HVXDataCuePoint> end)
    : m_start(std::move(start)), m_end(std::move(end)) {}

std::shared_ptr<HVXDataSong> CuePointSegment::song() const {
    return m_start ? m_start->song() : nullptr;
}

QString CuePointSegment::name() const { return m_start ? m_start->name() : QString(); }

void CuePointSegment::setName(const QString& name) {
    if (isWritable(m_start)) m_start->setName(name);
}

QString CuePointSegment::shortName() const {
    const QString shortName = m_start ? m_start->shortName() : QString();
    return shortName.isNull() ? QStringLiteral("") : shortName;
}

double CuePointSegment::startTime() const { return m_start ? m_start->time() : 0.0; }

void CuePointSegment::setStartTime(double time) {
    if (isWritable(m_start)) m_start->setTime(time);
}

double CuePointSegment::endTime() const { return m_end ? m_end->time() : songEndTime(); }

void CuePointSegment::setEndTime(double time) {
    if (isWritable(m_end)) m_end->setTime(time);
}

double CuePointSegment::length() const { return endTime() - startTime(); }

// Moves the end cue point and leaves the start alone: a start of 30 and a length of 15 put the end
// at 45.
void CuePointSegment::setLength(double length) { setEndTime(startTime() + length); }

bool CuePointSegment::operator==(const CuePointSegment& other) const {
    return m_start == other.m_start && m_end == other.m_end;
}

size_t qHash(const CuePointSegment& segment, size_t seed) {
    // Equal segments share their start, so they hash alike as QHash requires. Segments that differ
    // only in their end collide and are told apart by operator==.
    return qHash(segment.start().get(), seed);
}

double CuePointSegment::songEndTime() const {
    // The optional being empty marks a lookup not yet made, so an outcome of 0.0 is kept as well
    // and not looked up again.
    if (!m_songEndTime) {
        std::optional<double> end;
        if (const std::shared_ptr<HVXDataSong> owner = song()) {
            end = latestEnergySegmentEnd(*owner);
            if (!end) end = waveformDuration(*owner);
            if (!end) end = lastBeatTime(*owner);
        }
        m_songEndTime = end.value_or(0.0);
    }
    return *m_songEndTime;
}

QString CuePointSegment::description() const {
    return QStringLiteral("<CuePointSegment: %1 s to %2 s>").arg(startTime()).arg(endTime());
}

CuePointSegmentObserver::CuePointSegmentObserver(const CuePointSegment& segment, QObject* parent)
    : QObject(parent) {
    if (const auto& start = segment.start()) {
        // With the observer as context object, Qt drops the connection when the observer is
        // destroyed, so the captured this cannot dangle.
        connect(start.get(), &HVXManagedObject::valueChanged, this, [this](const QString& key) {
            if (key == QLatin1String("time")) {
                emit startTimeChanged();
                emit lengthChanged();
            } else if (key == QLatin1String("name")) {
                emit nameChanged();
                emit shortNameChanged();
            }
        });
    }
    if (const auto& end = segment.end()) {
        connect(end.get(), &HVXManagedObject::valueChanged, this, [this](const QString& key) {
            if (key != QLatin1String("time")) return;
            emit endTimeChanged();
            emit lengthChanged();
        });
    }
}
