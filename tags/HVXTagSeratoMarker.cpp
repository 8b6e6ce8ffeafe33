/*
 * Reads and writes the current marker while keeping the entries it does not interpret.
 * markerWithData decodes the base64 block and walks its entries, sending CUE entries to the cue
 * list and everything else, unchanged, to one byte array. markerData reverses this: version bytes,
 * cue entries, then the kept bytes, encoded again behind a second copy of the version. The encoded
 * variants only add or strip the outer wrapping around that raw form.
 */
#include "HVXTagSeratoMarker.h"

#include <QStringDecoder>
#include <algorithm>

#include "HVXTagSeratoPayload.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "tags/HVXTagBase64.h"

namespace {
constexpr char kPayloadName[] = "Serato Markers2";
// "CUE", its zero byte and the body length.
constexpr qsizetype kCueEntryHeaderLength = 8;
// The 8 header bytes, then index (2), position (4), colour (4) and two zero bytes. The label
// starts at offset 20.
constexpr qsizetype kCueEntryMinimumLength = 20;
// Looked up by cue index; the table needs as many colours as maximumNumberOfCuePoints() allows,
// since indexColor clamps only to that limit.
constexpr uint32_t kIndexColors[] = {0xCC0000, 0xCC8800, 0x0000CC, 0xCCCC00,
                                     0x00CC00, 0xCC00CC, 0x00CCCC, 0x8800CC};
}  // namespace

// HVXTagSeratoCuePoint

HVXTagSeratoCuePoint::HVXTagSeratoCuePoint(int16_t index, int32_t position, const QString& label) {
    // Going through the setter applies its range check; a refused index leaves the default 0. The
    // colour stays unset until setColor is called.
    setIndex(index);
    setPosition(position);
    setLabel(label);
}

std::optional<HVXTagSeratoCuePoint> HVXTagSeratoCuePoint::cuePointWithData(const QByteArray& data) {
    if (data.size() < kCueEntryMinimumLength) {
        HVXLog(QStringLiteral("Serato cue point data too short: %1")
                   .arg(HVXTagSeratoDescribeBytes(data)));
        return std::nullopt;
    }
    HVXTagSeratoCuePoint cuePoint;
    cuePoint.setIndex(int16_t(HVXTagSeratoReadUInt16(data, 8)));
    cuePoint.setPosition(int32_t(HVXTagSeratoReadUInt32(data, 10)));
    cuePoint.setColor(HVXTagSeratoReadUInt32(data, 14));
    // The label runs up to the entry's last byte, its terminating zero.
    const qsizetype labelLength = std::max<qsizetype>(0, data.size() - 21);
    // Stateless makes a character cut off at the label's end an error instead of input to be
    // continued. The conversion runs when the result is assigned to the QString, so hasError() is
    // only meaningful after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString label = decoder.decode(QByteArrayView(data.constData() + 20, labelLength));
    if (decoder.hasError()) {
        // Undecodable text gives a null label and a valid empty one a non-null empty string, which
        // description() shows differently. The cue itself is kept either way.
        label = QString();
    } else if (label.isNull()) {
        label = QStringLiteral("");
    }
    cuePoint.setLabel(label);
    return cuePoint;
}

uint32_t HVXTagSeratoCuePoint::indexColor(int index) {
    return kIndexColors[std::clamp(index, 0, maximumNumberOfCuePoints() - 1)];
}

QByteArray HVXTagSeratoCuePoint::cuePointData() const {
    const QByteArray label = m_label.toUtf8();
    // Length 4 takes in the literal's terminating zero, which ends the entry name.
    QByteArray data("CUE", 4);
    data.reserve(kCueEntryHeaderLength + 13 + label.size());
    // 13 is index (2), position (4), colour (4), two zero bytes and the label's terminator. The
    // label counts in UTF-8 bytes, not characters: "Drop" gives a body of 17 and a whole entry of
    // 25 bytes. size() must use the same sum.
    HVXTagSeratoAppendUInt32(data, uint32_t(13 + label.size()));
    HVXTagSeratoAppendUInt16(data, uint16_t(m_index));
    HVXTagSeratoAppendUInt32(data, uint32_t(m_position));
    HVXTagSeratoAppendUInt32(data, m_color == kColorUnset ? indexColor(m_index) : m_color);
    data.append('\0').append('\0');
    data.append(label).append('\0');
    return data;
}

void HVXTagSeratoCuePoint::setIndex(int16_t index) {
    if (index < 0 || index >= maximumNumberOfCuePoints()) {
        HVXLog(QStringLiteral("** setting invalid index %1 for serato cue point").arg(index));
        return;
    }
    m_index = index;
}

int32_t HVXTagSeratoCuePoint::size() const { return int32_t(13 + m_label.toUtf8().size()); }

QString HVXTagSeratoCuePoint::argbColor() const {
    return QStringLiteral("%1").arg(m_color, 8, 16, QLatin1Char('0')).toUpper();
}

QString HVXTagSeratoCuePoint::description() const {
    return QStringLiteral(
               "HVXTagSeratoCuePoint{size = %1; index = %2; position = %3; argbColor = "
               "%4; label = %5}")
        .arg(size())
        .arg(m_index)
        .arg(m_position)
        .arg(argbColor(), m_label.isNull() ? QStringLiteral("(null)") : m_label);
}

// HVXTagSeratoMarker

std::optional<HVXTagSeratoMarker> HVXTagSeratoMarker::markerWithData(const QByteArray& data) {
    if (data.size() < 7) {
        HVXLog(QStringLiteral("Serato marker data too short: %1")
                   .arg(HVXTagSeratoDescribeBytes(data)));
        return std::nullopt;
    }
    const QByteArray block = HVXTagDecodeBase64(data.mid(2));
    if (block.size() < 2) {
        HVXLog(QStringLiteral("Failed to decode marker data %1 (%2 bytes)")
                   .arg(HVXTagSeratoDescribeBytes(data))
                   .arg(data.size()));
        return std::nullopt;
    }
    HVXTagSeratoMarker marker;
    marker.m_major = int8_t(data[0]);
    marker.m_minor = int8_t(data[1]);
    // The inner version bytes are not compared with the outer ones.
    const QByteArray source = block.mid(2);
    const qsizetype length = source.size();
    qsizetype offset = 0;
    while (offset < length) {
        // A missing zero byte gives -1 and an empty name gives offset itself; the test below
        // catches both.
        const qsizetype nameEnd = source.indexOf('\0', offset);
        const qsizetype bodyOffset = nameEnd + 1 + 4;
        // No name, or no room for the body length: the tail is not an entry and stays as it is.
        if (nameEnd <= offset || bodyOffset > length) {
            break;
        }
        const uint64_t bodyLength = HVXTagSeratoReadUInt32(source, nameEnd + 1);
        // The 64-bit sum keeps a length near the 32-bit maximum from wrapping past the check. For
        // "CUE" at offset 0 with a body of 17, the body starts at 8 and the entry ends at 25.
        const uint64_t entryEnd = uint64_t(bodyOffset) + bodyLength;
        if (entryEnd > uint64_t(length)) {
            HVXLog(QStringLiteral("invalid cue point size: %1 at offset %2 (length: %3)")
                       .arg(entryEnd - uint64_t(offset))
                       .arg(offset)
                       .arg(length));
            // offset still points at the start of this entry, so the entry and all that follows
            // are kept as the tail.
            break;
        }
        const QByteArrayView name(source.constData() + offset, nameEnd - offset);
        const QByteArray entry = source.mid(offset, qsizetype(entryEnd) - offset);
        if (name == "CUE") {
            if (auto cuePoint = HVXTagSeratoCuePoint::cuePointWithData(entry)) {
                marker.m_cuePoints.append(*cuePoint);
            }
        } else {
            // Stored with its name and length, so it can be written back without being rebuilt.
            marker.m_otherEntries.append(entry);
        }
        // The end lies beyond the name and length fields, so the walk advances even when a body is
        // empty.
        offset = qsizetype(entryEnd);
    }
    marker.m_otherEntries.append(source.constData() + offset, length - offset);
    return marker;
}

std::optional<HVXTagSeratoMarker> HVXTagSeratoMarker::markerWithEncodedData(
    const QByteArray& text) {
    const QByteArray raw = HVXTagSeratoDecodePayload(text, "marker");
    if (raw.isNull()) {
        return std::nullopt;
    }
    return markerWithData(raw);
}

QByteArray HVXTagSeratoMarker::markerData() const {
    QByteArray block;
    block.append(char(m_major)).append(char(m_minor));
    const qsizetype count =
        std::min<qsizetype>(m_cuePoints.size(), HVXTagSeratoCuePoint::maximumNumberOfCuePoints());
    for (qsizetype i = 0; i < count; ++i) {
        block.append(m_cuePoints[i].cuePointData());
    }
    // The kept bytes must come last: they may end in a tail that is not an entry, and
    // markerWithData stops there, so cue entries placed behind it would not be found again.
    block.append(m_otherEntries);
    const QByteArray text = HVXTagEncodeBase64(block);
    // The block holds at least its two version bytes, so empty text can only mean that encoding
    // failed.
    if (text.isEmpty()) {
        HVXLog(QStringLiteral("Failed to encode data %1 (%2 bytes)")
                   .arg(HVXTagSeratoDescribeBytes(block))
                   .arg(block.size()));
        return QByteArray();
    }
    QByteArray data;
    data.reserve(2 + text.size());
    data.append(char(m_major)).append(char(m_minor)).append(text);
    return data;
}

bool HVXTagSeratoMarker::holdsOtherEntries() const {
    // A kept entry has a non-empty name and therefore at least one non-zero byte, so this test
    // cannot miss one.
    return std::any_of(m_otherEntries.begin(), m_otherEntries.end(),
                       [](char byte) { return byte != '\0'; });
}

QByteArray HVXTagSeratoMarker::encodedMarkerData() const {
    return HVXTagSeratoEncodePayload(kPayloadName, markerData());
}

QString HVXTagSeratoMarker::description() const {
    // Lists the cue points only; kept entries do not appear in the log text.
    return HVXTagSeratoDescribeList("HVXTagSeratoMarker", m_major, m_minor, "cuePoints",
                                    m_cuePoints);
}
