/*
 * Reads and writes the marker payload as two version bytes, a four-byte entry count, the entries
 * and a four-byte track colour. Reading cuts the bytes into equal entries, parses each by its
 * length and sorts them by type into cue points, indexed by slot, and loops, kept in order.
 * Writing lays both lists over a fixed row of 14 slots, with placeholders in the gaps. Loops and
 * colour therefore survive when a payload is read, given new cue points and written again.
 */
#include "HVXTagSeratoMarkerOld.h"

#include <algorithm>

#include "HVXTagSeratoPayload.h"
#include "HVXTagSyncSafeInteger.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {
// The header names the payload it carries.
constexpr char kPayloadName[] = "Serato Markers_";
// Three packed integers of 5 bytes, a packed colour of 4 and three single bytes make 22; with
// plain 4-byte integers the sum is 19.
constexpr qsizetype kMP3EntryLength = 22;
constexpr qsizetype kMP4EntryLength = 19;
// indexColor clamps to maximumNumberOfCuePoints() - 1, so this table must not be shorter than that
// count.
constexpr uint32_t kIndexColors[] = {0xCC0000, 0xCC8800, 0x0000CC, 0xCCCC00, 0x00CC00};

bool isMP4Layout(const QString& fileType) {
    return fileType.compare(QLatin1String("m4a"), Qt::CaseInsensitive) == 0;
}

// Checks no bounds: callers compare the size first, cuePointWithData by exact length and
// markerWithData by its 10-byte minimum.
const uint8_t* bytesAt(const QByteArray& data, qsizetype offset) {
    return reinterpret_cast<const uint8_t*>(data.constData()) + offset;
}

void appendPacked4(QByteArray& data, uint32_t value) {
    uint8_t buffer[4];
    data.append(reinterpret_cast<const char*>(HVXTagSyncSafe4(value, buffer)), 4);
}

// Five 7-bit groups offer 35 bits, room for a full 32-bit value such as -1. The four groups of
// appendPacked4 offer only 28, so colours go through packableColor first.
void appendPacked5(QByteArray& data, uint32_t value) {
    uint8_t buffer[5];
    data.append(reinterpret_cast<const char*>(HVXTagSyncSafe5(value, buffer)), 5);
}

// A colour for the packed form: one read from an MP4-layout entry may not fit.
uint32_t packableColor(uint32_t color, uint32_t fallback) {
    return color <= HVXTagSyncSafe4ValueMax ? color : fallback;
}
}  // namespace

// HVXTagSeratoCuePointOld

std::optional<HVXTagSeratoCuePointOld> HVXTagSeratoCuePointOld::cuePointWithData(
    const QByteArray& data) {
    HVXTagSeratoCuePointOld cuePoint;
    if (data.size() == kMP3EntryLength) {
        cuePoint.m_position = int32_t(HVXTagUnSyncSafe5(bytesAt(data, 0)));
        cuePoint.m_loopPosition = int32_t(HVXTagUnSyncSafe5(bytesAt(data, 5)));
        cuePoint.m_loopEnabled = uint8_t(data[10]);
        cuePoint.m_loopIterations = int32_t(HVXTagUnSyncSafe5(bytesAt(data, 11)));
        const uint32_t color = HVXTagUnSyncSafe4(bytesAt(data, 16));
        // A bad colour does not cost the whole entry: m_color stays kColorUnset, and
        // cuePointDataForFileType then writes the index's default colour.
        if (color > HVXTagSyncSafe4ValueMax) {
            HVXLog(QStringLiteral("** Parsed invalid color value from v1 Serato cue point: %1l **")
                       .arg(color));
        } else {
            cuePoint.m_color = color;
        }
        cuePoint.m_type = uint8_t(data[20]);
        cuePoint.m_loopLocked = uint8_t(data[21]);
        return cuePoint;
    }
    if (data.size() == kMP4EntryLength) {
        // The cast turns a stored 0xFFFFFFFF into -1, the position of an unused slot.
        cuePoint.m_position = int32_t(HVXTagSeratoReadUInt32(data, 0));
        cuePoint.m_loopPosition = int32_t(HVXTagSeratoReadUInt32(data, 4));
        cuePoint.m_loopEnabled = uint8_t(data[8]);
        cuePoint.m_loopIterations = int32_t(HVXTagSeratoReadUInt32(data, 9));
        cuePoint.m_color = HVXTagSeratoReadUInt32(data, 13);
        cuePoint.m_type = uint8_t(data[17]);
        cuePoint.m_loopLocked = uint8_t(data[18]);
        return cuePoint;
    }
    HVXLog(QStringLiteral("Invalid serato old cue point data size %1").arg(data.size()));
    return std::nullopt;
}

HVXTagSeratoCuePointOld HVXTagSeratoCuePointOld::placeholderCuePoint() {
    // The loop position is -1 by default and the colour stays unset, so an empty slot is written
    // with the colour of index 0.
    HVXTagSeratoCuePointOld placeholder(0, -1);
    placeholder.m_loopIterations = -1;
    placeholder.m_type = kTypeEmpty;
    return placeholder;
}

HVXTagSeratoCuePointOld HVXTagSeratoCuePointOld::placeholderLoop() {
    HVXTagSeratoCuePointOld placeholder = placeholderCuePoint();
    placeholder.m_type = kTypeLoop;
    return placeholder;
}

uint32_t HVXTagSeratoCuePointOld::indexColor(int index) {
    return kIndexColors[std::clamp(index, 0, maximumNumberOfCuePoints() - 1)];
}

QByteArray HVXTagSeratoCuePointOld::cuePointDataForFileType(const QString& fileType) const {
    const uint32_t defaultColor = indexColor(m_index);
    // kColorUnset is replaced before either layout is written; a colour read as exactly 0x7FFFFFFF
    // is treated as unset too.
    const uint32_t color = m_color == kColorUnset ? defaultColor : m_color;
    QByteArray data;
    if (isMP4Layout(fileType)) {
        data.reserve(kMP4EntryLength);
        HVXTagSeratoAppendUInt32(data, uint32_t(m_position));
        HVXTagSeratoAppendUInt32(data, uint32_t(m_loopPosition));
        data.append(char(m_loopEnabled));
        HVXTagSeratoAppendUInt32(data, uint32_t(m_loopIterations));
        HVXTagSeratoAppendUInt32(data, color);
    } else {
        data.reserve(kMP3EntryLength);
        appendPacked5(data, uint32_t(m_position));
        appendPacked5(data, uint32_t(m_loopPosition));
        data.append(char(m_loopEnabled));
        appendPacked5(data, uint32_t(m_loopIterations));
        appendPacked4(data, packableColor(color, defaultColor));
    }
    data.append(char(m_type)).append(char(m_loopLocked));
    return data;
}

QString HVXTagSeratoCuePointOld::argbColor() const {
    return QStringLiteral("%1").arg(m_color, 8, 16, QLatin1Char('0')).toUpper();
}

QString HVXTagSeratoCuePointOld::description() const {
    return QStringLiteral(
               "HVXTagSeratoCuePointOld{index = %1; position = %2; loopPosition = %3; "
               "loopEnabled = %4; loopIterations = %5; argbColor = %6; type = %7; "
               "loopLocked = %8}")
        .arg(m_index)
        .arg(m_position)
        .arg(m_loopPosition)
        .arg(m_loopEnabled)
        .arg(m_loopIterations)
        .arg(argbColor())
        .arg(m_type)
        .arg(m_loopLocked);
}

// HVXTagSeratoMarkerOld

std::optional<HVXTagSeratoMarkerOld> HVXTagSeratoMarkerOld::markerWithData(
    const QByteArray& data, const QString& fileType) {
    // Version, count and colour alone take ten bytes, and the fixed-offset reads below rely on
    // them being there.
    if (data.size() <= 9) {
        HVXLog(QStringLiteral("Serato marker data too short: %1")
                   .arg(HVXTagSeratoDescribeBytes(data)));
        return std::nullopt;
    }
    const uint64_t count = isMP4Layout(fileType) ? HVXTagSeratoReadUInt32(data, 2)
                                                 : HVXTagUnSyncSafe4(bytesAt(data, 2));
    // Zero has to be refused before the division below.
    if (count == 0) {
        HVXLog(QStringLiteral("Serato marker point count parsed as 0"));
        return std::nullopt;
    }
    const uint64_t entriesLength = uint64_t(data.size() - 10);
    // The entry size is derived, not stored: 318 bytes with a count of 14 leave 308, so 22 each;
    // 276 leave 266, so 19. Refusing a remainder or a count above the bytes left also bounds the
    // loop by the data size.
    const uint64_t entryLength = entriesLength / count;
    if (entryLength == 0 || entriesLength % count != 0) {
        HVXLog(QStringLiteral("Serato marker data size invalid: %1").arg(data.size()));
        return std::nullopt;
    }
    HVXTagSeratoMarkerOld marker;
    marker.m_major = int8_t(data[0]);
    marker.m_minor = int8_t(data[1]);
    for (uint64_t i = 0; i < count; ++i) {
        const auto entry = HVXTagSeratoCuePointOld::cuePointWithData(
            data.mid(qsizetype(6 + i * entryLength), qsizetype(entryLength)));
        // An entry that does not parse is skipped and later ones keep their slot numbers. If the
        // entry length is neither 19 nor 22, the marker comes back without points.
        if (!entry) {
            continue;
        }
        // The slot number becomes the index, so cue points in slots 0 and 2 keep the gap between
        // them. Entries that are neither cue point nor loop are dropped.
        if (entry->isCuePoint()) {
            HVXTagSeratoCuePointOld cuePoint = *entry;
            cuePoint.setIndex(int16_t(i));
            marker.m_cuePoints.append(cuePoint);
        } else if (entry->isLoop()) {
            marker.m_loopPoints.append(*entry);
        }
    }
    const qsizetype colorOffset = qsizetype(6 + entriesLength);
    // The colour's form follows the entry size, not fileType. It fills the last four bytes: offset
    // 6 + 308 = 314 of 318.
    if (entryLength == uint64_t(kMP4EntryLength)) {
        marker.m_color = HVXTagSeratoReadUInt32(data, colorOffset);
    } else {
        const uint32_t color = HVXTagUnSyncSafe4(bytesAt(data, colorOffset));
        if (color > HVXTagSyncSafe4ValueMax) {
            HVXLog(QStringLiteral("** Parsed invalid color value from v1 Serato marker: %1l **")
                       .arg(color));
        } else {
            marker.m_color = color;
        }
    }
    return marker;
}

std::optional<HVXTagSeratoMarkerOld> HVXTagSeratoMarkerOld::markerWithEncodedData(
    const QByteArray& text) {
    const QByteArray raw = HVXTagSeratoDecodePayload(text, "marker");
    // Null means decoding failed and was logged; an empty payload is not null and is refused by
    // markerWithData as too short.
    if (raw.isNull()) {
        return std::nullopt;
    }
    return markerWithData(raw, QStringLiteral("m4a"));
}

QByteArray HVXTagSeratoMarkerOld::markerDataForFileType(const QString& fileType) const {
    const bool mp4 = isMP4Layout(fileType);
    const int cueSlots = HVXTagSeratoCuePointOld::maximumNumberOfCuePoints();
    const int loopSlots = HVXTagSeratoCuePointOld::maximumNumberOfLoopPoints();
    QByteArray data;
    data.append(char(m_major)).append(char(m_minor));
    if (mp4) {
        HVXTagSeratoAppendUInt32(data, uint32_t(cueSlots + loopSlots));
    } else {
        appendPacked4(data, uint32_t(cueSlots + loopSlots));
    }
    // Every cue slot starts empty, then each cue point goes to its index. The range check is
    // needed because setIndex takes any value: an index outside 0 to 4 is not written, and of two
    // equal indexes the later one wins.
    QList<HVXTagSeratoCuePointOld> entries(cueSlots,
                                           HVXTagSeratoCuePointOld::placeholderCuePoint());
    for (const HVXTagSeratoCuePointOld& cuePoint : m_cuePoints) {
        if (cuePoint.index() >= 0 && cuePoint.index() < cueSlots) {
            entries[cuePoint.index()] = cuePoint;
        }
    }
    // Loops go out in list order, cut off after nine or filled up to nine, so the entries match
    // the count already written.
    for (qsizetype i = 0; i < loopSlots; ++i) {
        entries.append(i < m_loopPoints.size() ? m_loopPoints[i]
                                               : HVXTagSeratoCuePointOld::placeholderLoop());
    }
    for (const HVXTagSeratoCuePointOld& slot : entries) {
        data.append(slot.cuePointDataForFileType(fileType));
    }
    if (mp4) {
        HVXTagSeratoAppendUInt32(data, m_color);
    } else {
        appendPacked4(data, packableColor(m_color, kDefaultTrackColor));
    }
    return data;
}

QByteArray HVXTagSeratoMarkerOld::encodedMarkerDataForFileType(const QString& fileType) const {
    return HVXTagSeratoEncodePayload(kPayloadName, markerDataForFileType(fileType));
}

// Placeholder loops stay in m_loopPoints after a read, so a non-empty list alone proves nothing.
// With no loops at all, the colour decides.
bool HVXTagSeratoMarkerOld::holdsLoopsOrColor() const {
    // An unused loop slot holds all bits set in its position.
    return m_color != kDefaultTrackColor ||
           std::any_of(m_loopPoints.begin(), m_loopPoints.end(),
                       [](const HVXTagSeratoCuePointOld& loop) { return loop.position() != -1; });
}

QString HVXTagSeratoMarkerOld::description() const {
    return HVXTagSeratoDescribeList("HVXTagSeratoMarkerOld", m_major, m_minor, "cuePoints",
                                    m_cuePoints);
}
