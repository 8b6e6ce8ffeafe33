#include "HVXNewWaveform.h"

#include <QCborValue>
#include <cmath>
#include <utility>

#include "platform/foundation/HVXFoundationLog.h"

HVX_REGISTER_ARCHIVE_CLASS(HVXNewWaveform);

HVXNewWaveform::HVXNewWaveform() : m_waveformData(std::make_shared<HVX::tarvon::WaveformData>()) {}

HVXNewWaveform::HVXNewWaveform(std::shared_ptr<HVX::tarvon::WaveformData> data)
    : m_waveformData(data ? std::move(data) : std::make_shared<HVX::tarvon::WaveformData>()) {}

std::shared_ptr<HVXNewWaveform> HVXNewWaveform::waveformWithWaveformData(
    std::shared_ptr<HVX::tarvon::WaveformData> data, Beats beats, double tempo, double duration) {
    auto waveform = std::make_shared<HVXNewWaveform>(std::move(data));
    // The duration first, so that the grid built by the two setters is not empty.
    waveform->setDuration(duration);
    waveform->setBeats(std::move(beats));
    waveform->setTempo(tempo);
    waveform->updateRendererBeats();
    waveform->m_cuePointDataUpdateRequired = true;
    return waveform;
}

std::shared_ptr<HVXNewWaveform> HVXNewWaveform::copy() const {
    auto waveform = waveformWithWaveformData(m_waveformData, m_beats, m_tempo, m_duration);
    waveform->m_undecodedData = m_undecodedData;
    return waveform;
}

void HVXNewWaveform::encode(QCborMap& keys) const {
    QByteArray data = m_undecodedData;
    if (data.isEmpty()) {
        std::vector<uint8_t> bytes;
        if (!m_waveformData->Save(bytes)) {
            HVXLog(QStringLiteral("Failed to ENcode waveform"));
            return;
        }
        data = QByteArray(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    }
    keys.insert(QStringLiteral("data"), data);
    keys.insert(QStringLiteral("duration"), m_duration);
}

std::shared_ptr<HVXNewWaveform> HVXNewWaveform::decode(const QCborMap& keys) {
    auto waveform = std::make_shared<HVXNewWaveform>();
    const QCborValue data = keys.value(QStringLiteral("data"));
    if (!data.isByteArray()) {
        HVXLog(QStringLiteral("Failed to DEcode waveform"));
        return waveform;
    }
    const QByteArray bytes = data.toByteArray();
    if (!waveform->m_waveformData->Load(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<size_t>(bytes.size())))
        waveform->m_undecodedData = bytes;
    const QCborValue duration = keys.value(QStringLiteral("duration"));
    const double seconds = duration.isDouble() || duration.isInteger() ? duration.toDouble() : NAN;
    if (std::isfinite(seconds) && seconds >= 0.0) {
        waveform->m_duration = seconds;
    } else {
        HVXLog(QStringLiteral("Failed to DEcode waveform"));
    }
    waveform->m_cuePointDataUpdateRequired = true;
    return waveform;
}

void HVXNewWaveform::setBeats(Beats beats) {
    if (beats == m_beats) return;
    m_beats = std::move(beats);
    updateRendererBeats();
    m_cuePointDataUpdateRequired = true;
}

void HVXNewWaveform::setTempo(double tempo) {
    if (tempo == m_tempo) return;  // NaN never compares equal, so it always refreshes
    m_tempo = tempo;
    updateRendererBeats();
    m_cuePointDataUpdateRequired = true;
}

QVariantList HVXNewWaveform::beatsList() const {
    QVariantList list;
    if (m_beats)
        for (double beat : *m_beats) list.append(beat);
    return list;
}

void HVXNewWaveform::setBeatsList(const QVariantList& beats) {
    auto times = std::make_shared<std::vector<double>>();
    times->reserve(static_cast<size_t>(beats.size()));
    for (const QVariant& beat : beats) times->push_back(beat.toDouble());
    setBeats(std::move(times));
}

namespace {

bool IsAscendingAndFinite(const std::vector<double>& times) {
    for (size_t i = 0; i < times.size(); ++i) {
        if (!std::isfinite(times[i])) return false;
        if (i > 0 && times[i] < times[i - 1]) return false;
    }
    return true;
}

}  // namespace

void HVXNewWaveform::updateRendererBeats() {
    // Unsorted or non-finite beat times give the empty grid, as missing ones do.
    if (m_beats && !m_beats->empty() && m_tempo > 0.0 && m_duration > 0.0 &&
        IsAscendingAndFinite(*m_beats)) {
        m_beatGrid = HVX::AudioFileBeats(*m_beats, m_tempo, m_duration);
    } else {
        m_beatGrid = HVX::AudioFileBeats();
    }
}
