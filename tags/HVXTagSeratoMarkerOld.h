#pragma once
/*
 * The older Serato cue-marker payload ("Serato Markers_"): five cue slots, nine loop slots and a
 * track colour, in two layouts. A file type equal to "m4a" regardless of case selects the MP4
 * layout (big-endian fields, 19-byte entries, 276 bytes written); every other file type the MP3
 * layout (7-bit packed integers, 22-byte entries, 318 bytes written).
 *
 * Reading takes the entry count in the file type's layout and the entry layout from the entry
 * size, so an ID3 frame may hold 19-byte entries with full 32-bit colours. Writing the MP3 layout
 * stores a colour that does not fit the 4-byte packed form as the default colour instead.
 *
 * Refusals are one log line and an empty optional or a null array; nothing asserts on the bytes.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

class HVXTagSeratoCuePointOld {
public:
    static constexpr uint32_t kColorUnset = 0x7FFFFFFF;
    static constexpr uint8_t kTypeEmpty = 0;
    static constexpr uint8_t kTypeCuePoint = 1;
    static constexpr uint8_t kTypeLoop = 3;

    HVXTagSeratoCuePointOld() = default;
    // The index is stored without a range check.
    HVXTagSeratoCuePointOld(int16_t index, int32_t position)
        : m_index(index), m_position(position) {}

    static int maximumNumberOfCuePoints() { return 5; }
    static int maximumNumberOfLoopPoints() { return 9; }
    static HVXTagSeratoCuePointOld cuePointWithIndex(int16_t index, int32_t position) {
        return HVXTagSeratoCuePointOld(index, position);
    }
    // One entry of 22 (MP3 layout) or 19 (MP4 layout) bytes; other lengths are refused.
    static std::optional<HVXTagSeratoCuePointOld> cuePointWithData(const QByteArray& data);
    static HVXTagSeratoCuePointOld placeholderCuePoint();
    static HVXTagSeratoCuePointOld placeholderLoop();
    // The default colour of an index, clamped to 0 to 4.
    static uint32_t indexColor(int index);

    QByteArray cuePointDataForFileType(const QString& fileType) const;

    bool isCuePoint() const { return m_type == kTypeCuePoint; }
    bool isLoop() const { return m_type == kTypeLoop; }

    int16_t index() const { return m_index; }
    void setIndex(int16_t index) { m_index = index; }
    int32_t position() const { return m_position; }
    void setPosition(int32_t position) { m_position = position; }
    int32_t loopPosition() const { return m_loopPosition; }
    void setLoopPosition(int32_t loopPosition) { m_loopPosition = loopPosition; }
    uint8_t loopEnabled() const { return m_loopEnabled; }
    void setLoopEnabled(uint8_t loopEnabled) { m_loopEnabled = loopEnabled; }
    int32_t loopIterations() const { return m_loopIterations; }
    void setLoopIterations(int32_t loopIterations) { m_loopIterations = loopIterations; }
    uint32_t color() const { return m_color; }
    void setColor(uint32_t color) { m_color = color; }
    uint8_t type() const { return m_type; }
    void setType(uint8_t type) { m_type = type; }
    uint8_t loopLocked() const { return m_loopLocked; }
    void setLoopLocked(uint8_t loopLocked) { m_loopLocked = loopLocked; }

    QString argbColor() const;
    QString description() const;

private:
    int16_t m_index = 0;
    int32_t m_position = 0;
    int32_t m_loopPosition = -1;
    uint8_t m_loopEnabled = 0;
    int32_t m_loopIterations = 0;
    uint32_t m_color = kColorUnset;
    uint8_t m_type = kTypeCuePoint;
    uint8_t m_loopLocked = 0;
};

class HVXTagSeratoMarkerOld {
public:
    static constexpr uint32_t kDefaultTrackColor = 0xFFFFFF;

    HVXTagSeratoMarkerOld() = default;

    // The raw form in the "mp3" layout.
    static std::optional<HVXTagSeratoMarkerOld> markerWithData(const QByteArray& data) {
        return markerWithData(data, QStringLiteral("mp3"));
    }
    static std::optional<HVXTagSeratoMarkerOld> markerWithData(const QByteArray& data,
                                                               const QString& fileType);
    // The encoded text, its raw form in the "m4a" layout.
    static std::optional<HVXTagSeratoMarkerOld> markerWithEncodedData(const QByteArray& text);

    QByteArray markerDataForFileType(const QString& fileType) const;
    QByteArray encodedMarkerDataForFileType(const QString& fileType) const;

    int8_t major() const { return m_major; }
    void setMajor(int8_t major) { m_major = major; }
    int8_t minor() const { return m_minor; }
    void setMinor(int8_t minor) { m_minor = minor; }
    const QList<HVXTagSeratoCuePointOld>& cuePoints() const { return m_cuePoints; }
    void setCuePoints(const QList<HVXTagSeratoCuePointOld>& cuePoints) { m_cuePoints = cuePoints; }
    uint32_t color() const { return m_color; }
    void setColor(uint32_t color) { m_color = color; }
    // Whether the payload read holds a loop or a track colour other than the default.
    bool holdsLoopsOrColor() const;

    QString description() const;

private:
    int8_t m_major = 0;
    int8_t m_minor = 0;
    QList<HVXTagSeratoCuePointOld> m_cuePoints;
    QList<HVXTagSeratoCuePointOld> m_loopPoints;
    uint32_t m_color = kDefaultTrackColor;
};
