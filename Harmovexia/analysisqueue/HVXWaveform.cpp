/*
 * Keeps a private copy of a song's two-channel levels, archives it and reduces it to drawable
 * paths. Levels arrive through setAudioSpectrum or decode; both fit methods then have columnValues
 * boil them down to one peak per column and scale those around the centre line. New levels do not
 * refresh the paths, so a fit must follow each change of levels or rectangle.
 */
#include "HVXWaveform.h"

#include <QCborMap>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/HVXFoundationLog.h"

const QString kHVXWaveform_audioSpectrumLeftKey = QStringLiteral("HVXWaveform_audioSpectrumLeft");
const QString kHVXWaveform_audioSpectrumRightKey = QStringLiteral("HVXWaveform_audioSpectrumRight");

HVX_REGISTER_ARCHIVE_CLASS(HVXWaveform);

namespace {

// The largest level of buckets first to last (inclusive) that lie inside the spectrum, at least
// 0; NaN levels never win the comparison.
float windowPeak(const float* levels, long long size, long long first, long long last) {
    float peak = 0.0f;
    // Both ends are clamped: with 10 buckets a window from 8 to 11 reads only 8 and 9, and a
    // window whose last lies before its first gives 0.
    for (long long i = std::max(first, 0LL); i <= last && i < size; ++i) {
        if (levels[i] > peak) peak = levels[i];
    }
    return peak;
}

// One value per column for each channel. Every column takes floor(n / C) buckets from the
// nearest bucket to its position; where rounding skipped a bucket since the previous column,
// the window reaches one bucket back so that no level falls between columns.
void columnValues(const HVXAudioSpectrum* spectrum, long long columns, std::vector<float>& left,
                  std::vector<float>& right) {
    // The zeros are the result when there are no levels, so callers get full-length columns and
    // draw silence.
    left.assign(static_cast<size_t>(columns), 0.0f);
    right.assign(static_cast<size_t>(columns), 0.0f);
    const long long size = spectrum ? spectrum->size : 0;
    if (size <= 0) return;
    // Ten buckets on 4 columns give a step of 2.5 and a width of 2, with positions 0, 3, 5 and 8.
    // Column 1 would miss bucket 2, so it reads 2 to 4; column 2 reads 5 and 6, and column 3 reads
    // 7 to 9.
    const float step = static_cast<float>(size) / static_cast<float>(columns);
    const auto width = static_cast<long long>(std::floor(step));
    for (long long j = 0; j < columns; ++j) {
        const long long position = std::llround(static_cast<float>(j) * step);
        long long first = position;
        if (position != 0) {
            const long long previous = std::llround(static_cast<float>(j - 1) * step);
            if (previous + width < position) first = position - 1;
        }
        const long long last = position + width - 1;
        left[static_cast<size_t>(j)] = windowPeak(spectrum->left, size, first, last);
        right[static_cast<size_t>(j)] = windowPeak(spectrum->right, size, first, last);
    }
}

QByteArray levelBytes(const float* levels, long long size) {
    // The array is left uninitialised because the loop fills all of it. With size 0 the loop does
    // not run, so levels may then be null.
    QByteArray bytes(static_cast<qsizetype>(size) * 4, Qt::Uninitialized);
    for (long long i = 0; i < size; ++i) {
        qToLittleEndian(levels[i], bytes.data() + i * 4);
    }
    return bytes;
}

void readLevels(const QByteArray& bytes, float* levels, long long size) {
    // The caller must make sure that bytes holds at least 4 × size bytes; decode does so by taking
    // the shorter channel.
    for (long long i = 0; i < size; ++i) {
        levels[i] = qFromLittleEndian<float>(bytes.constData() + i * 4);
    }
}

}  // namespace

HVXWaveform::HVXWaveform() = default;

HVXWaveform::~HVXWaveform() = default;

std::shared_ptr<HVXWaveform> HVXWaveform::waveformWithSpectrum(const HVXAudioSpectrum* spectrum) {
    if (spectrum == nullptr || spectrum->size == 0) return nullptr;
    auto waveform = std::make_shared<HVXWaveform>();
    waveform->setAudioSpectrum(spectrum);
    // The stored spectrum is null here when the copy failed, and the caller gets null instead of a
    // waveform without levels.
    if (!waveform->audioSpectrum()) return nullptr;
    return waveform;
}

void HVXWaveform::setAudioSpectrum(const HVXAudioSpectrum* spectrum) {
    if (spectrum == m_audioSpectrum.get()) return;
    // The old record is freed, so pointers obtained earlier from audioSpectrum() end here. The
    // early return above keeps them valid when the stored record is passed back.
    m_audioSpectrum.reset(HVXAudioSpectrumCopy(spectrum));
}

void HVXWaveform::fitInRect(const QRectF& rect) {
    const double width = rect.width();
    // Writing the test as !(width >= 0.0) also catches NaN, which must not reach the conversion to
    // an integer below.
    if (width * rect.height() == 0.0 || !(width >= 0.0) || !std::isfinite(width)) {
        m_leftPath.reset();
        m_leftArea.reset();
        m_rightPath.reset();
        m_rightArea.reset();
        return;
    }
    // A width of 100.7 gives last = 100 and so 101 columns, since both the left edge and x + 100
    // get a point.
    const auto last = static_cast<long long>(width);
    std::vector<float> left;
    std::vector<float> right;
    columnValues(m_audioSpectrum.get(), last + 1, left, right);

    const double x = rect.x();
    const double mid = rect.y() + rect.height() / 2.0;
    // A level of 1 reaches the edge of the rectangle. With y = 0 and height 80 the centre is 40,
    // and a level of 0.5 puts the left point at 60 and the right one at 20.
    const auto scale = static_cast<float>(rect.height() / 2.0);
    QPainterPath leftPath(QPointF(x, mid + left[0] * scale));
    QPainterPath rightPath(QPointF(x, mid - right[0] * scale));
    for (long long j = 1; j <= last; ++j) {
        const auto column = static_cast<size_t>(j);
        leftPath.lineTo(x + static_cast<double>(j), mid + left[column] * scale);
        rightPath.lineTo(x + static_cast<double>(j), mid - right[column] * scale);
    }

    const auto closedArea = [&](const QPainterPath& outline) {
        // The outline ends at the last column, so the area goes from there to the centre line,
        // back along it to x, and closes up to the first point.
        QPainterPath area = outline;
        area.lineTo(x + static_cast<double>(last), mid);
        area.lineTo(x, mid);
        area.closeSubpath();
        return area;
    };
    // The areas are built first because the outlines are moved from just after.
    m_leftArea = closedArea(leftPath);
    m_rightArea = closedArea(rightPath);
    m_leftPath = std::move(leftPath);
    m_rightPath = std::move(rightPath);
}

void HVXWaveform::fitInRect2(const QRectF& rect) {
    const double width = rect.width();
    if (width * rect.height() == 0.0) {
        m_leftPath.reset();
        m_leftArea.reset();
        m_rightPath.reset();
        m_rightArea.reset();
        return;
    }
    QPainterPath leftPath;
    QPainterPath rightPath;
    // Each bar takes 3 points with its gap, so a width of 100 gives 33 bars. A negative,
    // non-finite or very small width gives none, and the outlines are then present but empty.
    const double bars = std::isfinite(width) ? std::trunc((width + 1.0) / 3.0) : 0.0;
    if (bars >= 1.0) {
        const auto columns = static_cast<long long>(bars);
        std::vector<float> left;
        std::vector<float> right;
        columnValues(m_audioSpectrum.get(), columns, left, right);

        const double x = rect.x();
        const double mid = rect.y() + rect.height() / 2.0;
        const auto scale = static_cast<float>(rect.height() / 2.0);
        // Each bar is its own closed subpath standing on the centre line, so neighbouring bars are
        // not joined.
        const auto addBar = [mid](QPainterPath& path, double x0, double x1, double top) {
            path.moveTo(x0, mid);
            path.lineTo(x0, top);
            path.lineTo(x1, top);
            path.lineTo(x1, mid);
            path.lineTo(x0, mid);
        };
        for (long long j = 0; j < columns; ++j) {
            const auto column = static_cast<size_t>(j);
            const double x0 = x + 3.0 * static_cast<double>(j) + 1.0;
            const double x1 = x + 3.0 * static_cast<double>(j + 1);
            // With a height of 40 the scale is 20: a level of 0.5 is drawn 10 high, while 0.01
            // would be 0.2 and is raised to 0.5, so silence still shows as a thin row.
            addBar(leftPath, x0, x1, mid + std::max(0.5f, left[column] * scale));
            addBar(rightPath, x0, x1, mid - std::max(0.5f, right[column] * scale));
        }
    }
    m_leftPath = std::move(leftPath);
    m_rightPath = std::move(rightPath);
}

std::shared_ptr<HVXWaveform> HVXWaveform::copy() const {
    auto waveform = std::make_shared<HVXWaveform>();
    waveform->setAudioSpectrum(m_audioSpectrum.get());
    return waveform;
}

void HVXWaveform::encode(QCborMap& keys) const {
    const HVXAudioSpectrum* spectrum = m_audioSpectrum.get();
    const long long size = spectrum ? spectrum->size : 0;
    // Without a spectrum both keys are still written, with empty data, and decode reads that back
    // as 0 levels.
    keys.insert(kHVXWaveform_audioSpectrumLeftKey,
                levelBytes(spectrum ? spectrum->left : nullptr, size));
    keys.insert(kHVXWaveform_audioSpectrumRightKey,
                levelBytes(spectrum ? spectrum->right : nullptr, size));
}

std::shared_ptr<HVXWaveform> HVXWaveform::decode(const QCborMap& keys) {
    const QCborValue leftValue = keys.value(kHVXWaveform_audioSpectrumLeftKey);
    const QCborValue rightValue = keys.value(kHVXWaveform_audioSpectrumRightKey);
    // A missing key reads as undefined and later converts to an empty array, so it passes; any
    // other type would also convert to an empty array and hide a broken archive.
    const auto isBytesOrMissing = [](const QCborValue& value) {
        return value.isByteArray() || value.isUndefined() || value.isNull();
    };
    if (!isBytesOrMissing(leftValue) || !isBytesOrMissing(rightValue)) {
        HVXLog(QStringLiteral("HVXWaveform: levels are not data, archive refused"));
        return nullptr;
    }
    const QByteArray left = leftValue.toByteArray();
    const QByteArray right = rightValue.toByteArray();
    if (left.size() != right.size() || left.size() % 4 != 0) {
        HVXLog(QStringLiteral("HVXWaveform: level data of %1 and %2 bytes, cut to whole levels")
                   .arg(left.size())
                   .arg(right.size()));
    }
    // For example 18 and 22 bytes give 4 levels per channel; the 2 and 6 bytes left over are
    // ignored.
    const long long size = std::min(left.size(), right.size()) / 4;
    std::unique_ptr<HVXAudioSpectrum, SpectrumDeleter> spectrum(HVXAudioSpectrumCreate(size));
    if (!spectrum) return nullptr;
    readLevels(left, spectrum->left, size);
    readLevels(right, spectrum->right, size);

    auto waveform = std::make_shared<HVXWaveform>();
    // The new record is handed over directly, which avoids the second copy setAudioSpectrum would
    // make.
    waveform->m_audioSpectrum = std::move(spectrum);
    return waveform;
}
