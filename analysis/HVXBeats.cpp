/*
 * Holds a list of beat marks with a stored tempo and answers time queries against it by linear
 * walks. The lookups stop at the first mark that settles the answer, so they rely on ascending
 * order, which neither the setters nor decode check. The stored tempo and the one computed from
 * the marks are independent: changing one leaves the other alone. encode and decode carry both
 * stored values through a CBOR map, and copy duplicates them into a new object.
 */
#include "HVXBeats.h"

#include <QCborArray>
#include <QCborMap>
#include <cmath>
#include <limits>

#include "platform/foundation/HVXError.h"

const QString kHVXBeats_beatTimesKey = QStringLiteral("HVXBeats_beatTimes");
const QString kHVXBeats_tempoKey = QStringLiteral("HVXBeats_tempo");

HVX_REGISTER_ARCHIVE_CLASS(HVXBeats);

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

}  // namespace

HVXBeats::HVXBeats(QList<double> beatTimes) : m_beatTimes(std::move(beatTimes)) {}

std::shared_ptr<HVXBeats> HVXBeats::beatsWithBeatTimes(QList<double> beatTimes) {
    return std::make_shared<HVXBeats>(std::move(beatTimes));
}

void HVXBeats::setBeatTimes(QList<double> beatTimes) {
    // The list is stored before the signal goes out, so an observer that reads back sees the new
    // marks. The signal is sent even when the list is unchanged.
    m_beatTimes = std::move(beatTimes);
    emit beatTimesChanged();
}

void HVXBeats::setTempo(float tempo) {
    m_tempo = tempo;
    emit tempoChanged();
}

float HVXBeats::beatTempo() const {
    // Equal end marks would make the span 0 and the division below meaningless.
    if (m_beatTimes.size() < 2 || m_beatTimes.first() == m_beatTimes.last()) {
        return 0.0f;
    }
    // The divisor is 30 rather than 60 because two marks make one beat. Marks at 0, 0.25, 0.5,
    // 0.75 and 1.0 give 4 / (1.0 / 30) = 120.
    return float(double(m_beatTimes.size() - 1) /
                 ((m_beatTimes.last() - m_beatTimes.first()) / 30.0));
}

double HVXBeats::nearestBeatTime(double time, double duration) const {
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    if (!(duration >= 0.0)) {
        duration = 0.0;
    }
    // Candidates: 0, the beats [first, last) and the duration; beats before 0 and after the
    // duration drop out from the ends.
    qsizetype first = 0;
    qsizetype last = m_beatTimes.size();
    while (first < last && m_beatTimes[first] < 0.0) {
        ++first;
    }
    while (last > first && m_beatTimes[last - 1] > duration) {
        --last;
    }
    const qsizetype count = last - first + 2;
    // Maps a position to its time without building a list: position 0 is time 0, position count -
    // 1 is the duration, and those between are the kept beats.
    auto candidate = [&](qsizetype i) {
        if (i == 0) {
            return 0.0;
        }
        return i == count - 1 ? duration : m_beatTimes[first + i - 1];
    };
    double best = kLargest;
    for (qsizetype i = 0; i < count; ++i) {
        // A beat on 0 or on the duration, or a repeated beat, adds no place of its own; ending the
        // walk on it would stop short of the nearer beats after it.
        if (i > 0 && candidate(i) == candidate(i - 1)) {
            continue;
        }
        const double distance = std::fabs(candidate(i) - time);
        // With ascending candidates the distance falls and then rises, so the first one that is no
        // nearer ends the walk and its predecessor wins. For beats 0.5, 1.0, 1.5, duration 2 and
        // time 1.1 the distances run 1.1, 0.6, 0.1, 0.4, which returns 1.0. A NaN time stops at
        // once and gives 0.
        if (!(distance < best)) {
            return candidate(i > 0 ? i - 1 : 0);
        }
        best = distance;
    }
    return duration;
}

quint64 HVXBeats::nearestBeatIndex(double time) const {
    if (m_beatTimes.isEmpty()) {
        return quint64(HVXNotFound);
    }
    double best = kLargest;
    qsizetype bestIndex = 0;
    for (qsizetype i = 0; i < m_beatTimes.size(); ++i) {
        // Repeated marks are skipped, so the index returned is that of the first of them.
        if (i > 0 && m_beatTimes[i] == m_beatTimes[bestIndex]) {
            continue;
        }
        const double distance = std::fabs(m_beatTimes[i] - time);
        if (!(distance < best)) {
            return quint64(bestIndex);
        }
        best = distance;
        bestIndex = i;
    }
    return quint64(bestIndex);
}

double HVXBeats::previousBeatTime(double time) const {
    for (qsizetype i = 0; i < m_beatTimes.size(); ++i) {
        // The comparison includes equality, so a time exactly on a mark yields the mark before it:
        // with 1.0, 1.5, 2.0 and time 1.5 the result is 1.0.
        if (m_beatTimes[i] >= time) {
            return i > 0 ? m_beatTimes[i - 1] : 0.0;
        }
    }
    return m_beatTimes.isEmpty() ? 0.0 : m_beatTimes.last();
}

double HVXBeats::nextBeatTime(double time) const {
    // Walking from the end finds the last mark at or before the time; with 1.0, 1.5, 2.0 and time
    // 1.5 its successor is 2.0.
    for (qsizetype i = m_beatTimes.size() - 1; i >= 0; --i) {
        if (m_beatTimes[i] <= time) {
            return i + 1 < m_beatTimes.size() ? m_beatTimes[i + 1] : kLargest;
        }
    }
    return m_beatTimes.isEmpty() ? kLargest : m_beatTimes.first();
}

std::shared_ptr<HVXBeats> HVXBeats::copy() const {
    auto result = beatsWithBeatTimes(m_beatTimes);
    result->m_tempo = m_tempo;
    return result;
}

QString HVXBeats::description() const {
    QStringList times;
    times.reserve(m_beatTimes.size());
    for (double time : m_beatTimes) {
        times.append(QString::number(time));
    }
    return QStringLiteral(
               "<HVXBeats: %1>{beatTimes = (%2); numberOfBeats = %3; tempo = %4; "
               "beatTempo = %5}")
        .arg(quintptr(this), 0, 16)
        .arg(times.join(QStringLiteral(", ")))
        .arg(numberOfBeats())
        .arg(m_tempo)
        .arg(beatTempo());
}

void HVXBeats::encode(QCborMap& keys) const {
    QCborArray times;
    for (double time : m_beatTimes) {
        times.append(time);
    }
    keys.insert(kHVXBeats_beatTimesKey, times);
    keys.insert(kHVXBeats_tempoKey, double(m_tempo));
}

std::shared_ptr<HVXBeats> HVXBeats::decode(const QCborMap& keys) {
    auto result = std::make_shared<HVXBeats>();
    const QCborValue times = keys.value(kHVXBeats_beatTimesKey);
    if (times.isArray()) {
        const QCborArray array = times.toArray();
        result->m_beatTimes.reserve(array.size());
        for (const QCborValue& time : array) {
            // One element that is not a number rejects the whole archive, since dropping it would
            // shift the indexes of the marks after it.
            if (!time.isDouble() && !time.isInteger()) {
                return nullptr;
            }
            result->m_beatTimes.append(time.toDouble());
        }
    } else if (!times.isUndefined() && !times.isNull()) {
        return nullptr;
    }
    const QCborValue tempo = keys.value(kHVXBeats_tempoKey);
    // Unlike the beat times, a tempo of the wrong type is not an error and leaves the default 0.
    if (tempo.isDouble() || tempo.isInteger()) {
        result->m_tempo = float(tempo.toDouble());
    }
    return result;
}
