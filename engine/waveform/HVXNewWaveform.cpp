/*
 * Keeps a song's waveform record together with its beats, tempo and duration, and turns them into
 * archive entries and images. The renderer shares the record with this object, so data loaded into
 * the record reaches it without being handed over again. Beats take another way: the setters pass
 * through updateRendererBeats, which builds a grid with makeGrid and gives it to the renderer. Cue
 * points are costlier and only flagged as stale by the setters, then detected when an image that
 * shows them is drawn.
 */
#include "HVXNewWaveform.h"

#include <QCborValue>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/foundation/HVXFoundationLog.h"

HVX_REGISTER_ARCHIVE_CLASS(HVXNewWaveform);

HVXNewWaveform::HVXNewWaveform() : m_waveformData(std::make_shared<HVX::tarvon::WaveformData>()) {}

// The renderer is built from the member because data has been moved from by then. This relies on
// m_waveformData being declared before m_renderer, as members are initialised in order of
// declaration.
HVXNewWaveform::HVXNewWaveform(std::shared_ptr<HVX::tarvon::WaveformData> data)
    : m_waveformData(data ? std::move(data) : std::make_shared<HVX::tarvon::WaveformData>()),
      m_renderer(std::make_unique<HVX::tarvon::WaveformRenderer>(m_waveformData)) {}

HVXNewWaveform::~HVXNewWaveform() = default;

std::shared_ptr<HVXNewWaveform> HVXNewWaveform::waveformWithWaveformData(
    std::shared_ptr<HVX::tarvon::WaveformData> data, Beats beats, double tempo, double duration) {
    auto waveform = std::make_shared<HVXNewWaveform>(std::move(data));
    // The duration first, so that the grid built by the two setters is not empty.
    waveform->setDuration(duration);
    waveform->setBeats(std::move(beats));
    waveform->setTempo(tempo);
    // Needed because the setters return early for null beats or a tempo of 0, and setDuration
    // never refreshes the renderer.
    waveform->updateRendererBeats();
    waveform->m_cuePointDataUpdateRequired = true;
    return waveform;
}

// The copy gets a renderer of its own, even where this object has none, and detects its cue points
// anew. The undecoded bytes go along so that the copy encodes to the same data.
std::shared_ptr<HVXNewWaveform> HVXNewWaveform::copy() const {
    auto waveform = waveformWithWaveformData(m_waveformData, m_beats, m_tempo, m_duration);
    waveform->m_undecodedData = m_undecodedData;
    return waveform;
}

// Bytes kept from a failed load take precedence over saving the record. When saving fails, neither
// key is written, not even the duration.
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
    // Made before loading, which fills the shared record in place. A failed load keeps the bytes
    // for encode and still goes on to read the duration.
    waveform->m_renderer =
        std::make_unique<HVX::tarvon::WaveformRenderer>(waveform->m_waveformData);
    if (!waveform->m_waveformData->Load(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<size_t>(bytes.size())))
        waveform->m_undecodedData = bytes;
    const QCborValue duration = keys.value(QStringLiteral("duration"));
    // Whole numbers may be archived as integers, so both kinds are accepted. NaN stands for a
    // missing or mistyped value and fails the check below, leaving the duration at 0.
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

// Beats and tempo can be set in either order: while one is missing the grid is empty, and the
// second setter completes it.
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

// The list becomes a new vector, so setBeats sees a change even when the numbers are the same. An
// entry that is not a number turns into 0, and 1, 0, 2 is then out of order and gives no grid.
void HVXNewWaveform::setBeatsList(const QVariantList& beats) {
    auto times = std::make_shared<std::vector<double>>();
    times->reserve(static_cast<size_t>(beats.size()));
    for (const QVariant& beat : beats) times->push_back(beat.toDouble());
    setBeats(std::move(times));
}

namespace {

// Equal neighbours pass: 1, 1, 2 is accepted and 1, 3, 2 is not. An empty list passes too, so
// makeGrid tests for that itself.
bool IsAscendingAndFinite(const std::vector<double>& times) {
    for (size_t i = 0; i < times.size(); ++i) {
        if (!std::isfinite(times[i])) return false;
        if (i > 0 && times[i] < times[i - 1]) return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<HVX::AudioFileBeats> HVXNewWaveform::makeGrid() const {
    // Unsorted or non-finite beat times give no grid, as missing ones do.
    if (m_beats && !m_beats->empty() && m_tempo > 0.0 && m_duration > 0.0 &&
        IsAscendingAndFinite(*m_beats))
        return std::make_unique<HVX::AudioFileBeats>(*m_beats, m_tempo, m_duration);
    return nullptr;
}

void HVXNewWaveform::updateRendererBeats() {
    if (!m_renderer) {
        HVXLog(QStringLiteral("no renderer to set beats on!"));
        return;
    }
    const auto grid = makeGrid();
    // An empty grid is sent when none can be built, so that the renderer does not go on drawing
    // earlier beats.
    m_renderer->SetBeats(grid ? *grid : HVX::AudioFileBeats());
}

void HVXNewWaveform::updateRendererCuePointData() {
    if (!m_renderer) {
        HVXLog(QStringLiteral("no renderer to set cue point data on!"));
        return;
    }
    const auto grid = makeGrid();
    if (!grid || !m_waveformData) return;
    std::shared_ptr<const HVX::tarvon::CuePointDetectionData> cueData =
        HVX::tarvon::DetectLikelyCuePointsV3(*m_waveformData, *grid, {}, 8, false);
    m_renderer->SetCuePointDetectionData(std::move(cueData));
}

std::shared_ptr<const HVX::AudioFileBeats> HVXNewWaveform::beatGrid() const {
    if (m_renderer) return m_renderer->GetBeats();
    return std::make_shared<const HVX::AudioFileBeats>();
}

bool HVXNewWaveform::halfBeatsEnabled() const {
    return m_renderer && m_renderer->GetHalfBeatsEnabled();
}

namespace {

// Matches the calloc in newImageForRect; QImage calls it when the last image sharing the buffer is
// gone.
void FreeBuffer(void* buffer) { std::free(buffer); }

}  // namespace

// Only the left and right edges of rect matter, as they select the time range. The bitmap's size
// comes from backingSize alone.
QImage HVXNewWaveform::newImageForRect(const QRectF& rect, double fullWidth,
                                       const QSizeF& backingSize, double verticalScale,
                                       int64_t style) {
    if (!m_renderer) {
        HVXLog(QStringLiteral("no renderer!"));
        return QImage();
    }
    // Both the times and the pixel scale below are divided by this width.
    if (fullWidth == 0.0) {
        HVXLog(QStringLiteral("invalid full with specified"));
        return QImage();
    }
    const double w = std::round(static_cast<float>(backingSize.width()));
    const double h = std::round(static_cast<float>(backingSize.height()));
    // Written as negated comparisons so that NaN is refused as well. A side of 0.4 rounds to 0 and
    // is refused, while 0.5 rounds to 1.
    if (!(w >= 1.0) || !(h >= 1.0)) {
        HVXLog(QStringLiteral("invalid requested size {%1, %2}")
                   .arg(backingSize.width())
                   .arg(backingSize.height()));
        return QImage();
    }
    // Buffers of 2^31 bytes and more are beyond what an image row count and stride can address.
    if (w * h * 4.0 >= 2147483648.0) {
        HVXLog(QStringLiteral("malloc() failed"));
        return QImage();
    }
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    // Zeroed memory is fully transparent in the premultiplied format, so pixels the renderer
    // leaves alone do not show.
    void* buffer = std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 4);
    if (!buffer) {
        HVXLog(QStringLiteral("malloc() failed"));
        return QImage();
    }

    int renderStyle = 5;
    double scale = verticalScale;
    if (style == 1 || style == 2) {
        renderStyle = style == 2 ? 10 : 9;
        // A vertical scale of 0.7 already fills the range in these two styles: 0.35 becomes 0.5,
        // and all above 0.7 is clamped to 1 below.
        scale = verticalScale / 0.7;
        if (m_cuePointDataUpdateRequired) {
            m_cuePointDataUpdateRequired = false;
            updateRendererCuePointData();
        }
    }
    HVX::tarvon::WaveformRenderArgs args(renderStyle);
    // With a full width of 200 and a duration of 180 s, a rect from 50 to 100 covers 45 s to 90 s.
    args.startTime = rect.left() / fullWidth * m_duration;
    args.endTime = rect.right() / fullWidth * m_duration;
    args.pixels = static_cast<HVX::ARGB*>(buffer);
    args.width = width;
    args.height = height;
    args.stride = 4 * width;
    // NaN is tested first because its comparisons are all false, so clamp would not bring it into
    // range.
    args.verticalScale = std::isnan(scale) ? 0.0 : std::clamp(scale, 0.0, 1.0);
    args.pixelScale = backingSize.width() / fullWidth;
    m_renderer->Render(args);
    // The image takes over the buffer without copying it, so the row length given here has to
    // equal args.stride.
    return QImage(static_cast<uchar*>(buffer), width, height, 4 * width,
                  QImage::Format_RGBA8888_Premultiplied, FreeBuffer, buffer);
}

QImage HVXNewWaveform::waveformImageWithSize(const QSizeF& size, const QSizeF& backingSize,
                                             double verticalScale, int64_t style) {
    // Rect and full width are the same, so the times run from 0 to the duration. A width of 0 ends
    // in a null image.
    return newImageForRect(QRectF(0.0, 0.0, size.width(), size.height()), size.width(), backingSize,
                           verticalScale, style);
}
