#pragma once
/*
 * The current Serato cue-marker payload ("Serato Markers2") and one CUE entry of it.
 *
 * Raw form (an ID3 GEOB object): the major and minor version bytes, then the base64 text of the
 * entry block. The entry block: the two version bytes again, then entries, each a zero-terminated
 * name, a big-endian 32-bit body length and the body. Only "CUE" entries are interpreted; every
 * other entry, and a tail that does not form a whole entry, is kept byte for byte and written
 * back behind the new CUE entries in the order it had. Encoded form (MP4 items, FLAC fields): the
 * base64 text of the 42-byte header naming "Serato Markers2" followed by the raw form.
 *
 * Refusals are one log line and an empty optional or a null array; nothing asserts on the bytes.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

class HVXTagSeratoCuePoint {
public:
    // The colour value meaning "no colour set": the index's default colour is written.
    static constexpr uint32_t kColorUnset = 0x7FFFFFFF;

    HVXTagSeratoCuePoint() = default;
    HVXTagSeratoCuePoint(int16_t index, int32_t position, const QString& label);

    static int maximumNumberOfCuePoints() { return 8; }
    static HVXTagSeratoCuePoint cuePointWithIndex(int16_t index, int32_t position,
                                                  const QString& label) {
        return HVXTagSeratoCuePoint(index, position, label);
    }
    // One whole entry, from "CUE" to the end of its body; empty when shorter than 20 bytes.
    static std::optional<HVXTagSeratoCuePoint> cuePointWithData(const QByteArray& data);
    // The default colour of an index, clamped to 0 to 7.
    static uint32_t indexColor(int index);

    QByteArray cuePointData() const;

    int16_t index() const { return m_index; }
    // Values outside 0 to 7 are logged and leave the index as it was.
    void setIndex(int16_t index);
    int32_t position() const { return m_position; }
    void setPosition(int32_t position) { m_position = position; }
    uint32_t color() const { return m_color; }
    void setColor(uint32_t color) { m_color = color; }
    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }
    // The body length: 13 plus the label's length in UTF-8.
    int32_t size() const;

    QString argbColor() const;
    QString description() const;

private:
    int16_t m_index = 0;
    int32_t m_position = 0;
    uint32_t m_color = kColorUnset;
    QString m_label;
};

class HVXTagSeratoMarker {
public:
    HVXTagSeratoMarker() = default;

    static std::optional<HVXTagSeratoMarker> markerWithData(const QByteArray& data);
    static std::optional<HVXTagSeratoMarker> markerWithEncodedData(const QByteArray& text);

    // The raw form, or a null array after a log line when it cannot be produced.
    QByteArray markerData() const;
    QByteArray encodedMarkerData() const;

    int8_t major() const { return m_major; }
    void setMajor(int8_t major) { m_major = major; }
    int8_t minor() const { return m_minor; }
    void setMinor(int8_t minor) { m_minor = minor; }
    const QList<HVXTagSeratoCuePoint>& cuePoints() const { return m_cuePoints; }
    // Replaces the CUE entries; the other entries read from the bytes stay.
    void setCuePoints(const QList<HVXTagSeratoCuePoint>& cuePoints) { m_cuePoints = cuePoints; }
    // Whether the payload read holds anything besides its CUE entries (loops, flips, the track
    // colour, the BPM lock...); a tail of zero bytes does not count.
    bool holdsOtherEntries() const;

    QString description() const;

private:
    int8_t m_major = 0;
    int8_t m_minor = 0;
    QList<HVXTagSeratoCuePoint> m_cuePoints;
    // The entry block as read, without its version bytes and CUE entries.
    QByteArray m_otherEntries;
};
