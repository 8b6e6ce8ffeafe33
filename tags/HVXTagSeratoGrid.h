#pragma once
/*
 * The Serato beat-grid payload ("Serato BeatGrid"), read only: the version bytes, a big-endian
 * marker count and 8 bytes per marker (a big-endian float position in seconds, then for every
 * marker but the last the beats to the next marker, for the last one the tempo as a float).
 * Bytes after the last marker are not read. The encoded form is the base64 text of the 42-byte
 * header naming "Serato BeatGrid" followed by the raw form.
 *
 * gridTimeForTime moves a time onto the nearest beat of the grid; it answers the time unchanged
 * when the grid cannot place it (no markers, a tempo that is not a finite value above 0, positions
 * that are not finite), with a log line in the latter cases.
 */
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

class HVXTagSeratoGridPoint {
public:
    HVXTagSeratoGridPoint() = default;
    HVXTagSeratoGridPoint(float position, uint32_t beatsToNext, float tempo)
        : m_position(position), m_beatsToNext(beatsToNext), m_tempo(tempo) {}

    // Exactly 8 bytes; the second word is held both as a count and as a float.
    static std::optional<HVXTagSeratoGridPoint> gridPointWithData(const QByteArray& data);

    float position() const { return m_position; }
    void setPosition(float position) { m_position = position; }
    uint32_t beatsToNext() const { return m_beatsToNext; }
    void setBeatsToNext(uint32_t beatsToNext) { m_beatsToNext = beatsToNext; }
    float tempo() const { return m_tempo; }
    void setTempo(float tempo) { m_tempo = tempo; }

    QString description() const;

private:
    float m_position = 0;
    uint32_t m_beatsToNext = 0;
    float m_tempo = 0;
};

class HVXTagSeratoGrid {
public:
    HVXTagSeratoGrid() = default;

    static std::optional<HVXTagSeratoGrid> gridWithData(const QByteArray& data);
    static std::optional<HVXTagSeratoGrid> gridWithEncodedData(const QByteArray& text);

    double gridTimeForTime(double time) const;

    int8_t major() const { return m_major; }
    void setMajor(int8_t major) { m_major = major; }
    int8_t minor() const { return m_minor; }
    void setMinor(int8_t minor) { m_minor = minor; }
    const QList<HVXTagSeratoGridPoint>& gridPoints() const { return m_gridPoints; }
    void setGridPoints(const QList<HVXTagSeratoGridPoint>& points) { m_gridPoints = points; }

    QString description() const;

private:
    int8_t m_major = 0;
    int8_t m_minor = 0;
    QList<HVXTagSeratoGridPoint> m_gridPoints;
};
