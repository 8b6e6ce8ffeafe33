#pragma once
/*
 * HVXNewWaveform: the archivable object carrying a song's spectral waveform record, its beat
 * times, tempo and duration. Held by std::shared_ptr; copies share the record.
 *
 * Archived as CBOR under its class name with the keys "data" (the record's bytes, data format 2)
 * and "duration"; beats and tempo are not archived. The store, which links no engine library,
 * sets "beats" (a list of numbers) and "tempo" through the Qt properties of the same names.
 * A record that failed to load keeps its archived bytes, which are written back unchanged.
 *
 * Setting beats or tempo rebuilds the beat grid of the renderer and marks the cue-point data for
 * recomputation, which happens before the next image of style 1 or 2. A waveform made without a
 * record holds a default one, so `waveformData` is never null; one made by the default
 * constructor or decoded without "data" has no renderer and draws nothing.
 *
 * Images are QImage::Format_RGBA8888_Premultiplied over the rendered buffer, not copied: the
 * renderer writes bytes blue, green, red, alpha, so red and blue of its colours swap on screen,
 * as the application's look intends. Beats, tempo and duration are set on one thread; images may
 * be asked for on another while no setter runs.
 */
#include <QByteArray>
#include <QCborMap>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <memory>
#include <vector>

#include "engine/beatgrid/AudioFileBeats.h"
#include "engine/waveform/analysis/WaveformData.h"
#include "engine/waveform/render/WaveformRenderer.h"
#include "platform/foundation/HVXKeyedArchive.h"

class HVXNewWaveform : public HVXCoding {
    Q_OBJECT
    Q_PROPERTY(QVariantList beats READ beatsList WRITE setBeatsList)
    Q_PROPERTY(double tempo READ tempo WRITE setTempo)

public:
    // Shared and immutable, so that setting the same list again is recognised by identity.
    using Beats = std::shared_ptr<const std::vector<double>>;

    HVXNewWaveform();
    explicit HVXNewWaveform(std::shared_ptr<HVX::tarvon::WaveformData> data);
    ~HVXNewWaveform() override;

    static std::shared_ptr<HVXNewWaveform> waveformWithWaveformData(
        std::shared_ptr<HVX::tarvon::WaveformData> data, Beats beats, double tempo,
        double duration);

    QString archiveClassName() const override { return QStringLiteral("HVXNewWaveform"); }
    void encode(QCborMap& keys) const override;
    // Null never: keys without "data" give an object with an empty record.
    static std::shared_ptr<HVXNewWaveform> decode(const QCborMap& keys);

    // A new object sharing this one's record, with its beats, tempo and duration.
    std::shared_ptr<HVXNewWaveform> copy() const;

    Beats beats() const { return m_beats; }
    void setBeats(Beats beats);
    double tempo() const { return m_tempo; }
    void setTempo(double tempo);
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }

    QVariantList beatsList() const;
    void setBeatsList(const QVariantList& beats);

    // The record, not copied; valid while this object lives.
    HVX::tarvon::WaveformData* waveformData() const { return m_waveformData.get(); }
    const std::shared_ptr<HVX::tarvon::WaveformData>& sharedWaveformData() const {
        return m_waveformData;
    }

    // The grid the renderer draws with (never null): empty unless beats, a positive tempo and a
    // positive duration are all present.
    std::shared_ptr<const HVX::AudioFileBeats> beatGrid() const;
    bool halfBeatsEnabled() const;
    bool cuePointDataUpdateRequired() const { return m_cuePointDataUpdateRequired; }
    HVX::tarvon::WaveformRenderer* renderer() const { return m_renderer.get(); }

    void updateRendererBeats();
    void updateRendererCuePointData();

    // The part of the waveform under rect, the whole being fullWidth wide, drawn into a bitmap of
    // backingSize pixels. Style 1 is the light look, 2 the dark one, others the plain one. A null
    // image, after one log line, when nothing can be drawn.
    QImage newImageForRect(const QRectF& rect, double fullWidth, const QSizeF& backingSize,
                           double verticalScale, int64_t style);
    // The whole song across size; virtual so that a view's rendering can be driven without a
    // record.
    virtual QImage waveformImageWithSize(const QSizeF& size, const QSizeF& backingSize,
                                         double verticalScale, int64_t style);

private:
    // Null when beats, a positive tempo and duration are not all present or the beats are not
    // ascending finite times.
    std::unique_ptr<HVX::AudioFileBeats> makeGrid() const;

    std::shared_ptr<HVX::tarvon::WaveformData> m_waveformData;
    bool m_cuePointDataUpdateRequired = true;
    Beats m_beats;
    double m_tempo = 0.0;
    double m_duration = 0.0;
    std::unique_ptr<HVX::tarvon::WaveformRenderer> m_renderer;
    // Archived bytes of a record that failed to load, kept to be written back unchanged.
    QByteArray m_undecodedData;
};
