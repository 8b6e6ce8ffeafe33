/*
 * Turns track elements into cue values and writes changed ones back. read fills m_cues and keeps a
 * copy in m_writtenCues as the record of what the element holds. Changes touch m_cues or the
 * placeholder flag and set m_xmlNeedsUpdate; the element stays as it is until updateXMLElement
 * runs. That method compares the current state with the record, rewrites the marks only if they
 * differ, and then renews the record. Beat times are computed from the element on each call and
 * not stored.
 */
#include "HVXRekordboxTrack.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

#include "HVXDJXml.h"

namespace HVXDJ {

namespace {
// The lower limit keeps 60 / BPM finite and positive, so the beat loop moves forward.
constexpr double kMinimumBpm = 1;
constexpr double kMaximumBpm = 999;
constexpr double kMaximumTotalTime = 24 * 3600;
// Ends the beat loop for input the other limits let through, such as a first section that starts
// far below zero. A full day at 999 BPM from time 0 has about 1.44 million beats and still fits.
constexpr size_t kMaximumBeats = 2'000'000;

// Equality and hash both round through here, so starts of 1.2345671 and 1.2345674 both become
// 1234567 and count as the same.
qint64 microseconds(double seconds) { return qint64(std::llround(seconds * 1000000.0)); }

// The placeholder has "Num" with the exact text "0" as its sole attribute. One more attribute,
// such as "Start", makes it an ordinary mark.
bool isPlaceholderMark(const pugi::xml_node& mark) {
    const pugi::xml_attribute first = mark.first_attribute();
    return first && !first.next_attribute() && std::string_view(first.name()) == "Num" &&
           std::string_view(first.value()) == "0";
}

// Beat times from the TEMPO sections and TotalTime of a track element.
std::optional<std::vector<double>> beatTimesOfElement(pugi::xml_node element) {
    std::vector<double> starts;
    std::vector<double> bpms;
    for (const pugi::xml_node tempo : element.children("TEMPO")) {
        const std::optional<double> start =
            hvxStrictDouble(tempo.attribute("Inizio").as_string(nullptr));
        const std::optional<double> bpm =
            hvxStrictDouble(tempo.attribute("Bpm").as_string(nullptr));
        // One unreadable or out-of-range section discards the whole result, rather than giving
        // beats with a wrong stretch in the middle.
        if (!start || !bpm || *bpm < kMinimumBpm || *bpm > kMaximumBpm) return std::nullopt;
        starts.push_back(*start);
        bpms.push_back(*bpm);
    }
    if (starts.empty()) return std::nullopt;
    const std::optional<double> total =
        hvxStrictDouble(element.attribute("TotalTime").as_string(nullptr));
    if (!total || *total > kMaximumTotalTime) return std::nullopt;

    constexpr double kNone = std::numeric_limits<double>::max();
    size_t section = 0;
    double t = starts[0];
    double beat = 60.0 / bpms[0];
    double next = starts.size() > 1 ? starts[1] : kNone;
    std::vector<double> times;
    // A total time at or before the first section's start gives an empty list, which differs from
    // the nothing returned for bad input.
    while (t < *total) {
        if (times.size() == kMaximumBeats) return std::nullopt;
        times.push_back(t);
        t += beat;
        // A beat that would fall less than 0.1 s before the next section, or after its start, is
        // replaced by that start. At 120 BPM from 0 with the next section at 10.05, the beat at
        // 10.0 is dropped and 10.05 follows 9.5; with the next section at 10.2, both 10.0 and 10.2
        // are kept.
        if (t > next - 0.1 && starts.size() - section >= 2) {
            ++section;
            t = next;
            beat = 60.0 / bpms[section];
            next = section + 1 < starts.size() ? starts[section + 1] : kNone;
        }
    }
    return times;
}

// The size test must come first, because std::equal reads as many items from b as a has. Elements
// and file indexes take no part in the comparison.
bool sameCues(const QList<HVXRekordboxCuePoint>& a, const QList<HVXRekordboxCuePoint>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
}  // namespace

// HVXRekordboxCuePoint

HVXRekordboxCuePoint HVXRekordboxCuePoint::rekordboxCueWithCuePoint(const HVXTagCuePoint& cuePoint,
                                                                    qint64 index) {
    HVXRekordboxCuePoint cue;
    cue.m_name = cuePoint.name();
    cue.m_start = cuePoint.time();
    cue.m_num = index;
    return cue;
}

std::optional<HVXRekordboxCuePoint> HVXRekordboxCuePoint::fromXMLElement(
    const pugi::xml_node& element, HVXDJTextPool* names) {
    if (!element || QString::fromUtf8(element.name())
                            .compare(QLatin1String("POSITION_MARK"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // as_string(nullptr) passes a missing attribute on as null instead of an empty string. "Start"
    // is the one attribute a mark cannot do without; a missing or unreadable "End" becomes 0.
    const std::optional<double> start =
        hvxStrictDouble(element.attribute("Start").as_string(nullptr));
    if (!start) return std::nullopt;
    HVXRekordboxCuePoint cue;
    cue.m_element = element;
    cue.m_name = hvxPooledText(names, element.attribute("Name").value());
    cue.m_type = hvxLeadingInt32(element.attribute("Type").as_string(nullptr));
    cue.m_num = hvxLeadingInt32(element.attribute("Num").as_string(nullptr));
    cue.m_start = *start;
    cue.m_end = hvxStrictDouble(element.attribute("End").as_string(nullptr)).value_or(0);
    return cue;
}

void HVXRekordboxCuePoint::updateXMLElement(pugi::xml_node element) const {
    if (m_name.isEmpty()) {
        element.remove_attribute("Name");
    } else {
        hvxSetAttribute(element, "Name", m_name);
    }
    // Type 4 is the loop. Removing "End" for the other types clears the old value when a loop has
    // been turned into another kind of cue.
    if (m_type == 4) {
        hvxSetAttribute(element, "End", hvxShortestDouble(m_end));
    } else {
        element.remove_attribute("End");
    }
    hvxSetAttribute(element, "Start", hvxShortestDouble(m_start));
    hvxSetAttribute(element, "Type", QString::number(m_type));
    hvxSetAttribute(element, "Num", QString::number(m_num));
}

void HVXRekordboxCuePoint::fillNewXMLElement(pugi::xml_node element) const {
    if (!m_name.isEmpty()) hvxSetAttribute(element, "Name", m_name);
    hvxSetAttribute(element, "Type", QString::number(m_type));
    hvxSetAttribute(element, "Start", hvxShortestDouble(m_start));
    if (m_type == 4) hvxSetAttribute(element, "End", hvxShortestDouble(m_end));
    hvxSetAttribute(element, "Num", QString::number(m_num));
}

bool HVXRekordboxCuePoint::isEqualToRekordboxCuePoint(const HVXRekordboxCuePoint& other) const {
    if (this == &other) return true;
    if (m_type != other.m_type || m_num != other.m_num) return false;
    if (microseconds(m_start) != microseconds(other.m_start)) return false;
    // The end counts for loops only, as it is not written for other types and a leftover value
    // must not make two cues differ.
    if (m_type == 4 && microseconds(m_end) != microseconds(other.m_end)) return false;
    return m_name == other.m_name;
}

// Leaves the end out, so loops that differ only there share a hash. That is allowed, since equal
// cues still get equal hashes.
size_t HVXRekordboxCuePoint::hash() const {
    return qHash(QStringLiteral("%1-%2-%3-%4")
                     .arg(m_name)
                     .arg(m_type)
                     .arg(microseconds(m_start))
                     .arg(m_num));
}

QString HVXRekordboxCuePoint::typeName() const {
    static const char* const kNames[] = {"Cue", "FadeIn", "FadeOut", "Load", "Loop"};
    return m_type >= 0 && m_type <= 4 ? QString::fromLatin1(kNames[m_type]) : QString();
}

QString HVXRekordboxCuePoint::description() const {
    return QStringLiteral("HVXRekordboxCuePoint - %1 (i:%2 t: %3 t: %4)")
        .arg(m_name)
        .arg(m_num)
        .arg(m_start, 0, 'f', 6)
        .arg(typeName());
}

// HVXRekordboxTrack

HVXRekordboxTrack::HVXRekordboxTrack()
    : HVXDJCollectionTrack(pugi::xml_node(), std::make_shared<pugi::xml_document>(), nullptr) {
    // The base class starts with a null element, because the document that owns the new one has to
    // exist first.
    m_element = m_document->append_child("TRACK");
}

HVXRekordboxTrack::HVXRekordboxTrack(pugi::xml_node element,
                                     std::shared_ptr<pugi::xml_document> document, Lock lock,
                                     HVXDJTextPool* cueNames, HVXDJSourcePiece piece)
    : HVXDJCollectionTrack(element, std::move(document), std::move(lock)) {
    read(cueNames, std::move(piece));
}

void HVXRekordboxTrack::read(HVXDJTextPool* cueNames, HVXDJSourcePiece piece) {
    QString path;
    const pugi::xml_attribute location = m_element.attribute("Location");
    if (location) {
        // "Location" is a URL: its path is taken without the host and decoded, so "A%20B.mp3"
        // becomes "A B.mp3". A missing or malformed location leaves the path empty.
        const QUrl url(QString::fromUtf8(location.value()), QUrl::StrictMode);
        if (url.isValid()) path = url.path(QUrl::FullyDecoded);
    }
    setPath(path);
    m_trackId = hvxLeadingUInt64(m_element.attribute("TrackID").as_string(nullptr));

    int markCount = 0;
    bool onlyPlaceholder = true;
    reserveCues();
    for (const pugi::xml_node mark : m_element.children("POSITION_MARK")) {
        ++markCount;
        onlyPlaceholder = onlyPlaceholder && isPlaceholderMark(mark);
        if (std::optional<HVXRekordboxCuePoint> cue =
                HVXRekordboxCuePoint::fromXMLElement(mark, cueNames)) {
            m_cues.append(*cue);
        }
    }
    // Keeps the placeholder of a track read with nothing else: without the flag, a later update
    // would see it as no longer wanted.
    if (markCount > 0 && m_cues.isEmpty()) m_forceDummyCuePoint = true;
    // Puts memory cues before hot cues and keeps file order among equal numbers: 1, -1, 0, -1
    // becomes -1, -1, 0, 1. This is also the order in which the export queue builds its cues, so
    // its comparison by position can match.
    std::stable_sort(m_cues.begin(), m_cues.end(),
                     [](const auto& a, const auto& b) { return a.num() < b.num(); });
    keepPiece(std::move(piece));
    // Copied after the sort and keepPiece, so the record starts out in the same order and state as
    // m_cues.
    m_writtenCues = m_cues;
    m_writtenPlaceholder = markCount == 1 && onlyPlaceholder;
}

// Marks the track as changed even when no cue matched; updateXMLElement finds out whether anything
// differs. The flag makes a track emptied here get the placeholder.
void HVXRekordboxTrack::removeAllCues(bool removeHotCues, bool removeMemoryCues) {
    std::lock_guard lock(*m_lock);
    m_cues.removeIf([&](const HVXRekordboxCuePoint& cue) {
        return cue.num() == -1 ? removeMemoryCues : removeHotCues;
    });
    markChanged();
    m_forceDummyCuePoint = true;
}

qsizetype HVXRekordboxTrack::replacedCue(const HVXRekordboxCuePoint& cue) const {
    if (cue.num() < 0) return -1;
    for (qsizetype i = 0; i < m_cues.size(); ++i) {
        if (m_cues[i].num() == cue.num()) return i;
    }
    return -1;
}

// The placeholder needs its own test because it has no "Start" and so does not read as a cue.
// Unowned, it would stay beside real cues added later.
bool HVXRekordboxTrack::ownsCueElement(pugi::xml_node element) const {
    return isPlaceholderMark(element) || HVXRekordboxCuePoint::fromXMLElement(element);
}

bool HVXRekordboxTrack::forceDummyCuePoint() const {
    std::lock_guard lock(*m_lock);
    return m_forceDummyCuePoint;
}

void HVXRekordboxTrack::setForceDummyCuePoint(bool force) {
    std::lock_guard lock(*m_lock);
    if (force == m_forceDummyCuePoint) return;
    m_forceDummyCuePoint = force;
    markChanged();
}

std::optional<std::vector<double>> HVXRekordboxTrack::beatTimes() const {
    std::lock_guard lock(*m_lock);
    return readElement(beatTimesOfElement);
}

void HVXRekordboxTrack::updateXMLElement() {
    std::lock_guard lock(*m_lock);
    if (!m_xmlNeedsUpdate) return;
    const bool placeholder = m_cues.isEmpty() && m_forceDummyCuePoint;
    // Cues that were removed and added again unchanged end here, so "DateModified" keeps its
    // value. Equal lists have the same length and order, which lets the loop below pair them by
    // index.
    if (placeholder == m_writtenPlaceholder && sameCues(m_cues, m_writtenCues)) {
        m_xmlNeedsUpdate = false;
        // Equal marks made anew take over the elements, so other programs' attributes survive
        // a later rewrite.
        for (qsizetype i = 0; i < m_cues.size(); ++i) {
            HVXRekordboxCuePoint& cue = m_cues[i];
            if (cue.m_element || cue.m_fileIndex >= 0) continue;
            cue.m_element = m_writtenCues[i].m_element;
            cue.m_fileIndex = m_writtenCues[i].m_fileIndex;
        }
        return;
    }
    // Returns with m_xmlNeedsUpdate still set, so a later call tries again.
    if (!builtElement()) return;
    m_xmlNeedsUpdate = false;

    hvxSetAttribute(m_element, "DateModified", hvxLocalTimestamp(QDateTime::currentDateTime()));
    rewriteCueElements([](const HVXRekordboxCuePoint& cue, pugi::xml_node element) {
        cue.updateXMLElement(element);
    });
    // Added after the rewrite, which removes marks the track owns, a placeholder included.
    if (placeholder) m_element.append_child("POSITION_MARK").append_attribute("Num") = "0";
    // Recorded last, so the copy includes the elements that new cues received in the rewrite.
    m_writtenCues = m_cues;
    m_writtenPlaceholder = placeholder;
}

QString HVXRekordboxTrack::description() const {
    QStringList cueTexts;
    for (const HVXRekordboxCuePoint& cue : cues()) cueTexts.append(cue.description());
    return QStringLiteral("HVXRekordboxTrack - %1 Cues: (%2)")
        .arg(path(), cueTexts.join(QStringLiteral(", ")));
}

}  // namespace HVXDJ
