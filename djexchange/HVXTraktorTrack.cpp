/*
 * Converts between the XML of a Traktor entry and its path, cues, beat grid and modification date,
 * and resolves playlist keys to tracks. A track reads its cues once, on construction, and later
 * edits change only the list in memory and set m_xmlNeedsUpdate. updateXMLElement then writes the
 * cues and a new stamp back. The public readers and editors here take m_lock, while cueToInsert,
 * replacedCue and beatTimesOfElement rely on their caller for it. Times are seconds in memory and
 * milliseconds in the file.
 */
#include "HVXTraktorTrack.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

#include "HVXDJXml.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace HVXDJ {

namespace {
// These limits bound the loop in beatTimesOfElement. At 999 BPM a full day holds 86400 * 999 / 60
// = 1,438,560 beats, below the cap, which is left for grids that start far before zero or jump
// back in time.
constexpr double kMinimumBpm = 1;
constexpr double kMaximumBpm = 999;
constexpr double kMaximumDuration = 24 * 3600;
constexpr size_t kMaximumBeats = 2'000'000;
constexpr double kSameBeat = 0.001;

// Equality and hash both go through this rounding, so times that agree to the microsecond are
// treated alike by both.
qint64 microseconds(double seconds) { return qint64(std::llround(seconds * 1000000.0)); }

QString milliseconds(double seconds) { return QString::asprintf("%.6lf", seconds * 1000.0); }

// A missing attribute gives a null string, which isEqualToTraktorCuePoint tells apart from a name
// that is present.
QString nullableText(const pugi::xml_attribute& attribute, HVXDJTextPool* pool) {
    return attribute ? hvxPooledText(pool, attribute.value()) : QString();
}
}  // namespace

// HVXTraktorCuePoint

HVXTraktorCuePoint HVXTraktorCuePoint::traktorCueWithCuePoint(const HVXTagCuePoint& cuePoint,
                                                              qint64 index) {
    HVXTraktorCuePoint cue;
    cue.m_name = cuePoint.name();
    cue.m_startTime = cuePoint.time();
    cue.m_index = index;
    return cue;
}

std::optional<HVXTraktorCuePoint> HVXTraktorCuePoint::fromXMLElement(const pugi::xml_node& element,
                                                                     HVXDJTextPool* names) {
    // compare returns 0 for a match, so this rejects an empty handle and any element not called
    // CUE_V2, whatever its case.
    if (!element ||
        QString::fromUtf8(element.name()).compare(QLatin1String("CUE_V2"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    HVXTraktorCuePoint cue;
    cue.m_element = element;
    cue.m_name = nullableText(element.attribute("NAME"), names);
    cue.m_type = hvxLeadingInt32(element.attribute("TYPE").as_string(nullptr));
    // A START of "1500.000000" becomes 1.5 seconds.
    cue.m_startTime = hvxLeadingDouble(element.attribute("START").as_string(nullptr)) / 1000.0;
    cue.m_length = hvxLeadingDouble(element.attribute("LEN").as_string(nullptr)) / 1000.0;
    cue.m_index = hvxLeadingInt32(element.attribute("HOTCUE").as_string(nullptr));
    // Infinity and NaN are replaced because microseconds() cannot round them and the beat loop
    // could not step from them.
    if (!std::isfinite(cue.m_startTime)) cue.m_startTime = 0;
    if (!std::isfinite(cue.m_length)) cue.m_length = 0;
    return cue;
}

// An empty name is left out, so it reads back as null, and a negative index is written as 0. The
// element is a handle, so filling the copy passed in changes the document itself.
void HVXTraktorCuePoint::fillNewXMLElement(pugi::xml_node element) const {
    if (!m_name.isEmpty()) hvxSetAttribute(element, "NAME", m_name);
    hvxSetAttribute(element, "DISPL_ORDER", QStringLiteral("0"));
    hvxSetAttribute(element, "TYPE", QString::number(m_type));
    hvxSetAttribute(element, "START", milliseconds(m_startTime));
    hvxSetAttribute(element, "LEN", milliseconds(m_length));
    hvxSetAttribute(element, "REPEATS", QStringLiteral("-1"));
    hvxSetAttribute(element, "HOTCUE", QString::number(std::max<qint64>(index(), 0)));
}

// Gives the cue as it would be after a save and a load, by writing it to a scratch element and
// parsing that. A time of 1.23456789012 s is written as "1234.567890" and comes back as
// 1.23456789; an index of -1 comes back as 0.
HVXTraktorCuePoint HVXTraktorCuePoint::normalized() const {
    pugi::xml_document scratch;
    pugi::xml_node element = scratch.append_child("CUE_V2");
    fillNewXMLElement(element);
    HVXTraktorCuePoint copy = *fromXMLElement(element);
    // The scratch document is destroyed on return, so the handle into it has to be cleared or it
    // would dangle.
    copy.m_element = pugi::xml_node();
    return copy;
}

bool HVXTraktorCuePoint::isEqualToTraktorCuePoint(const HVXTraktorCuePoint& other) const {
    if (this == &other) return true;
    // Times are compared in whole microseconds. Two separate cues are equal only if both have a
    // name.
    return m_type == other.m_type && index() == other.index() &&
           microseconds(m_startTime) == microseconds(other.m_startTime) &&
           microseconds(m_length) == microseconds(other.m_length) && !m_name.isNull() &&
           !other.m_name.isNull() && m_name == other.m_name;
}

size_t HVXTraktorCuePoint::hash() const {
    // Uses the same fields and rounding as the equality above, so equal cues get equal hashes.
    return qHash(QStringLiteral("%1-%2-%3-%4-%5")
                     .arg(m_name)
                     .arg(m_type)
                     .arg(microseconds(m_startTime))
                     .arg(microseconds(m_length))
                     .arg(index()));
}

QString HVXTraktorCuePoint::typeName() const {
    static const char* const kNames[] = {"Cue", "FadeIn", "FadeOut", "Load", "Grid", "Loop"};
    // The range check guards the table; a type outside 0 to 5 gives a null string.
    return m_type >= 0 && m_type <= 5 ? QString::fromLatin1(kNames[m_type]) : QString();
}

// HVXTraktorTrack

QString HVXTraktorTrack::bootVolumeName() {
    // Read once per process, so a later change of the volume's name is not noticed.
    static const QString name = QStorageInfo::root().name();
    return name;
}

HVXTraktorTrack::HVXTraktorTrack(pugi::xml_node element,
                                 std::shared_ptr<pugi::xml_document> document, Lock lock,
                                 HVXDJTextPool* cueNames, HVXDJSourcePiece piece)
    : HVXDJCollectionTrack(element, std::move(document), std::move(lock)) {
    const pugi::xml_node location = element.child("LOCATION");
    const pugi::xml_attribute volume = location.attribute("VOLUME");
    const pugi::xml_attribute dir = location.attribute("DIR");
    const pugi::xml_attribute file = location.attribute("FILE");
    if (dir && file) {
        // In DIR, "/:" separates folders and "//" stands for a colon: "/:Music/:A//B/:" becomes
        // "/Music/A//B/" and then "/Music/A:B/".
        QString folder = hvxText(dir).replace(QStringLiteral("/:"), QStringLiteral("/"));
        folder.replace(QStringLiteral("//"), QStringLiteral(":"));
        // Entries on another volume are placed under /Volumes: volume "USB", folder "/Music/" and
        // file "a.mp3" give "/Volumes/USB//Music//a.mp3", and cleanPath below removes the doubled
        // slashes.
        if (volume && hvxText(volume) != bootVolumeName()) {
            folder = QStringLiteral("/Volumes/") + hvxText(volume) + u'/' + folder;
        }
        const QString name = hvxText(file).replace(QStringLiteral("//"), QStringLiteral(":"));
        setPath(QDir::cleanPath(folder + u'/' + name));
    }
    reserveCues();
    for (const pugi::xml_node child : element.children("CUE_V2")) {
        if (std::optional<HVXTraktorCuePoint> cue =
                HVXTraktorCuePoint::fromXMLElement(child, cueNames)) {
            m_cues.append(*cue);
        }
    }
    // The sort must be stable: grid markers that share a hot cue number keep their file order, and
    // beatTimesOfElement walks them in the order of this list.
    std::stable_sort(m_cues.begin(), m_cues.end(),
                     [](const auto& a, const auto& b) { return a.index() < b.index(); });
    keepPiece(std::move(piece));
}

// Joins the raw attributes without unescaping, for example "USB" + "/:Music/:" + "a.mp3", because
// playlists name their tracks by that same text.
QString HVXTraktorTrack::uniqueID() const {
    std::lock_guard lock(*m_lock);
    return readElement([](pugi::xml_node element) {
        const pugi::xml_node location = element.child("LOCATION");
        return hvxText(location.attribute("VOLUME")) + hvxText(location.attribute("DIR")) +
               hvxText(location.attribute("FILE"));
    });
}

HVXTraktorCuePoint HVXTraktorTrack::cueToInsert(const HVXTraktorCuePoint& cue) const {
    // A cue tied to an element or a file position is kept as it is; a newly made one is normalized
    // first, so memory holds what a save will write.
    return cue.m_element || cue.m_fileIndex >= 0 ? cue : cue.normalized();
}

qsizetype HVXTraktorTrack::replacedCue(const HVXTraktorCuePoint& cue) const {
    // A negative index means no hot cue, so such a cue replaces nothing.
    if (cue.index() < 0) return -1;
    for (qsizetype i = 0; i < m_cues.size(); ++i) {
        if (m_cues[i].index() == cue.index()) return i;
    }
    return -1;
}

void HVXTraktorTrack::removeAllCues() {
    std::lock_guard lock(*m_lock);
    // Grid markers go too, after which beatTimes has no result. The XML stays as it is until
    // updateXMLElement runs.
    m_cues.clear();
    m_xmlNeedsUpdate = true;
}

std::optional<std::vector<double>> HVXTraktorTrack::beatTimes() const {
    std::lock_guard lock(*m_lock);
    return readElement([this](pugi::xml_node element) { return beatTimesOfElement(element); });
}

std::optional<std::vector<double>> HVXTraktorTrack::beatTimesOfElement(
    pugi::xml_node element) const {
    // These pointers go into m_cues, so the list must not change during the walk; beatTimes holds
    // the lock for that.
    std::vector<const HVXTraktorCuePoint*> grid;
    for (const HVXTraktorCuePoint& cue : m_cues) {
        if (cue.type() == 4) grid.push_back(&cue);
    }
    if (grid.empty()) return std::nullopt;
    const pugi::xml_node info = element.child("INFO");
    pugi::xml_attribute playtime = info.attribute("PLAYTIME_FLOAT");
    if (!playtime) playtime = info.attribute("PLAYTIME");
    if (!playtime) return std::nullopt;
    const std::optional<double> duration = hvxStrictDouble(playtime.value());
    const std::optional<double> bpm =
        hvxStrictDouble(element.child("TEMPO").attribute("BPM").as_string(nullptr));
    // The entry's own BPM is required even if each marker has one. A duration of zero or less
    // passes, and gives an empty list for a grid that starts at or after it.
    if (!duration || *duration > kMaximumDuration || !bpm || *bpm < kMinimumBpm ||
        *bpm > kMaximumBpm) {
        return std::nullopt;
    }
    // A marker's own tempo when it has a usable one; the entry's otherwise.
    const auto beatLength = [&](const HVXTraktorCuePoint& marker) {
        const std::optional<double> own = hvxStrictDouble(
            cueElement(element, marker).child("GRID").attribute("BPM").as_string(nullptr));
        const bool usable = own && *own >= kMinimumBpm && *own <= kMaximumBpm;
        return 60.0 / (usable ? *own : *bpm);
    };
    // With no further marker, next is a value that t never reaches, so the marker index cannot run
    // past the grid.
    constexpr double kNone = std::numeric_limits<double>::max();
    size_t marker = 0;
    double t = grid[0]->startTime();
    double next = grid.size() > 1 ? grid[1]->startTime() : kNone;
    double beat = beatLength(*grid[0]);
    std::vector<double> times;
    // Steps one beat at a time and restarts at each marker. With markers at 0.5 s and 2.0004 s and
    // 120 BPM it gives 0.5, 1.0 and 1.5; the next step, 2.0, is within 0.001 of the marker and
    // becomes 2.0004. No beats are made before the first marker.
    while (t < *duration) {
        if (times.size() == kMaximumBeats) return std::nullopt;
        times.push_back(t);
        t += beat;
        // A beat within a millisecond of the next marker is that marker, not a beat of its own.
        if (t > next - kSameBeat) {
            ++marker;
            t = next;
            beat = beatLength(*grid[marker]);
            next = marker + 1 < grid.size() ? grid[marker + 1]->startTime() : kNone;
        }
    }
    return times;
}

QDateTime HVXTraktorTrack::modificationDate() const {
    std::lock_guard lock(*m_lock);
    return readElement([](pugi::xml_node element) {
        const QString text = hvxText(element.attribute("MODIFIED_DATE"));
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy/M/d"));
        // An unreadable date gives an invalid QDateTime, and the export queue then skips the
        // entry.
        if (!day.isValid()) {
            HVXLog(QStringLiteral("could not convert '%1'").arg(text));
            return QDateTime();
        }
        // MODIFIED_TIME counts seconds from midnight UTC, so 3661 means 01:01:01.
        return QDateTime(day, QTime(0, 0), QTimeZone::utc())
            .addSecs(hvxLeadingInt32(element.attribute("MODIFIED_TIME").as_string(nullptr)));
    });
}

void HVXTraktorTrack::updateXMLElement() {
    std::lock_guard lock(*m_lock);
    // If the element cannot be had, the flag stays set and the edits remain pending.
    if (!m_xmlNeedsUpdate || !builtElement()) return;
    rewriteCueElements([](const HVXTraktorCuePoint&, pugi::xml_node) {});

    QDateTime stamp;
    const QString audioPath = path();
    const QFileInfo audio(audioPath);
    if (!audioPath.isEmpty() && audio.exists()) {
        // One second before the audio file's own time, so the file still counts as newer than its
        // entry. Without a file the stamp is an hour ago.
        stamp = audio.lastModified().addSecs(-1);
    } else {
        HVXLog(QStringLiteral("failed to get audio file mod date: %1 %2")
                   .arg(audioPath, QStringLiteral("no such file")));
        stamp = QDateTime::currentDateTime().addSecs(-3600);
    }
    // The change to UTC comes before the split into day and seconds, since both attributes are
    // read back as UTC.
    stamp = stamp.toUTC();
    const QDateTime midnight(stamp.date(), QTime(0, 0), QTimeZone::utc());
    // Only attributes already present are updated; an entry without them gets no stamp.
    if (pugi::xml_attribute date = m_element.attribute("MODIFIED_DATE")) {
        date.set_value(stamp.date().toString(QStringLiteral("yyyy/M/d")).toUtf8().constData());
    }
    if (pugi::xml_attribute time = m_element.attribute("MODIFIED_TIME")) {
        time.set_value(QString::number(midnight.msecsTo(stamp) / 1000).toUtf8().constData());
    }
    m_xmlNeedsUpdate = false;
}

// HVXTraktorPlaylist

HVXTraktorPlaylist::HVXTraktorPlaylist(
    const pugi::xml_node& element, const QHash<QString, std::shared_ptr<HVXTraktorTrack>>& trackMap)
    : m_name(hvxText(element.attribute("NAME"))) {
    // Tracks keep the playlist's order, and a track listed twice appears twice. A key with no
    // match in the map is logged and left out, so the list can be shorter than the one in the
    // file.
    for (const pugi::xml_node entry : element.child("PLAYLIST").children("ENTRY")) {
        for (const pugi::xml_node key : entry.children("PRIMARYKEY")) {
            if (std::string_view(key.attribute("TYPE").value()) != "TRACK") continue;
            const QString text = hvxText(key.attribute("KEY"));
            if (const auto track = trackMap.value(text)) {
                m_tracks.append(track);
            } else {
                HVXLog(
                    QStringLiteral("failed to find Traktor playlist track for key: %1").arg(text));
            }
        }
    }
}

}  // namespace HVXDJ
