#pragma once
/*
 * HVXWaveform: the simple two-channel overview waveform of a song, one left and one right level
 * per analysed block. It owns its own deep copy of an HVXAudioSpectrum and fits the levels into
 * a rectangle as drawable outline paths. Archived under kHVXWaveform_audioSpectrumLeftKey and
 * kHVXWaveform_audioSpectrumRightKey (the levels as little-endian 32-bit floats); the paths and
 * the beats flag are not archived.
 *
 * Paths are built in the rectangle's own coordinates with y growing upward: the left channel
 * lies above the centre line (mid + level) and the right one below it. A view with y growing
 * downward flips them when it draws. A path is absent (std::nullopt) before the first fit and
 * after a fit into a rectangle without area.
 */
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

#include "analysis/HVXAudioSpectrum.h"
#include "platform/foundation/HVXKeyedArchive.h"

extern const QString kHVXWaveform_audioSpectrumLeftKey;
extern const QString kHVXWaveform_audioSpectrumRightKey;

class HVXWaveform : public HVXCoding {
    Q_OBJECT
public:
    HVXWaveform();
    ~HVXWaveform() override;

    // A waveform holding a deep copy of the levels; null for a missing or empty spectrum (or
    // when the copy cannot be allocated). The caller keeps what it passed.
    static std::shared_ptr<HVXWaveform> waveformWithSpectrum(const HVXAudioSpectrum* spectrum);

    const HVXAudioSpectrum* audioSpectrum() const { return m_audioSpectrum.get(); }
    // Replaces the stored levels by a deep copy of the given ones (null stores nothing); passing
    // the stored record itself changes nothing.
    void setAudioSpectrum(const HVXAudioSpectrum* spectrum);

    const std::optional<QPainterPath>& leftPath() const { return m_leftPath; }
    const std::optional<QPainterPath>& leftArea() const { return m_leftArea; }
    const std::optional<QPainterPath>& rightPath() const { return m_rightPath; }
    const std::optional<QPainterPath>& rightArea() const { return m_rightArea; }

    // A continuous outline, one column per point from x to x + truncated width, and the closed
    // areas between each outline and the centre line. A rectangle without area, with a negative
    // or non-finite width clears all four paths.
    void fitInRect(const QRectF& rect);
    // Bars 2 points wide with a 1-point gap before each, at least 0.5 point high; only the two
    // outline paths change. A rectangle without area clears all four paths.
    void fitInRect2(const QRectF& rect);

    // A new waveform with its own deep copy of the levels; the paths are not copied.
    std::shared_ptr<HVXWaveform> copy() const;

    QString archiveClassName() const override { return QStringLiteral("HVXWaveform"); }
    void encode(QCborMap& keys) const override;
    // Missing keys give a waveform of 0 levels; a key holding something other than bytes gives
    // null. Data of unequal length, or not a multiple of 4 bytes, is cut to the whole levels both
    // channels hold.
    static std::shared_ptr<HVXWaveform> decode(const QCborMap& keys);

private:
    struct SpectrumDeleter {
        void operator()(HVXAudioSpectrum* spectrum) const { HVXAudioSpectrumDispose(spectrum); }
    };

    std::unique_ptr<HVXAudioSpectrum, SpectrumDeleter> m_audioSpectrum;
    std::optional<QPainterPath> m_leftPath;
    std::optional<QPainterPath> m_leftArea;
    std::optional<QPainterPath> m_rightPath;
    std::optional<QPainterPath> m_rightArea;
};
