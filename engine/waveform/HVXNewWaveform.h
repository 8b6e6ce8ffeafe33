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
 * Setting beats or tempo rebuilds the beat grid handed to the renderer (kept here as
 * `beatGrid` until the renderer draws with it) and marks the cue-point data for recomputation.
 * A waveform made without a record holds a default one, so `waveformData` is never null.
 */
#include <QByteArray>
#include <QCborMap>
#include <QVariantList>
#include <memory>
#include <vector>

#include "engine/beatgrid/AudioFileBeats.h"
#include "engine/waveform/analysis/WaveformData.h"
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

    // The grid the renderer draws with: empty unless beats, a positive tempo and a positive
    // duration are all present.
    const HVX::AudioFileBeats& beatGrid() const { return m_beatGrid; }
    bool halfBeatsEnabled() const { return m_beatGrid.GetHalfBeatsEnabled(); }
    bool cuePointDataUpdateRequired() const { return m_cuePointDataUpdateRequired; }

    void updateRendererBeats();

private:
    std::shared_ptr<HVX::tarvon::WaveformData> m_waveformData;
    bool m_cuePointDataUpdateRequired = true;
    Beats m_beats;
    double m_tempo = 0.0;
    double m_duration = 0.0;
    HVX::AudioFileBeats m_beatGrid;
    // Archived bytes of a record that failed to load, kept to be written back unchanged.
    QByteArray m_undecodedData;
};
