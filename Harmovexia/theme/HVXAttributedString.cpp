/*
 * Lays out and paints one line of text whose runs share a single baseline. size() and the painting
 * code both start from drawableRuns(), which filters the stored runs afresh at each call, so the
 * measured width matches the advance used when painting. The rectangle form of draw() turns the
 * alignment into an origin and hands over to the point form. Filtering works on copies, so
 * string() still returns icon characters that are not drawn.
 */
#include "HVXAttributedString.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "HVXFonts.h"

namespace {

bool isPrivateUse(char32_t character) { return character >= 0xE000 && character <= 0xF8FF; }

// The run's text without the icon glyphs its font cannot draw.
QString drawableText(const HVXTextRun& run) {
    QString text;
    text.reserve(run.text.size());
    // Walks whole code points, not UTF-16 units, so a surrogate pair is tested and copied as one
    // character.
    for (const char32_t character : run.text.toUcs4()) {
        if (isPrivateUse(character) && !HVXFonts::hasGlyph(run.font, character)) continue;
        text.append(QString::fromUcs4(&character, 1));
    }
    return text;
}

struct LineMetrics {
    double ascent = 0;
    double descent = 0;
};

// Raising a run adds to its ascent and takes from its descent. Runs of 12/3 and 10/3, the second
// raised by 4, give max(12, 14) = 14 and max(3, -1) = 3. No runs give 0 and 0.
LineMetrics lineMetrics(const QList<HVXTextRun>& runs) {
    LineMetrics line;
    for (const HVXTextRun& run : runs) {
        const QFontMetricsF metrics(run.font);
        line.ascent = std::max(line.ascent, metrics.ascent() + run.baselineOffset);
        line.descent = std::max(line.descent, metrics.descent() - run.baselineOffset);
    }
    return line;
}

}  // namespace

HVXAttributedString::HVXAttributedString(const QString& text, const QFont& font,
                                         const QColor& color) {
    append({text, font, color, 0});
}

QString HVXAttributedString::string() const {
    QString text;
    for (const HVXTextRun& run : m_runs) text += run.text;
    return text;
}

// Keeping empty runs out is what lets setFirstCharacterFont() read the first run's character 0
// unchecked.
void HVXAttributedString::append(const HVXTextRun& run) {
    if (!run.text.isEmpty()) m_runs.append(run);
}

void HVXAttributedString::setColor(const QColor& color) {
    for (HVXTextRun& run : m_runs) run.color = color;
}

void HVXAttributedString::setFirstCharacterFont(const QFont& font, double baselineOffset) {
    if (m_runs.isEmpty()) return;
    HVXTextRun first = m_runs.first();
    // A character outside the basic plane takes two UTF-16 units, and splitting them would leave
    // two broken halves.
    const qsizetype length = first.text.at(0).isHighSurrogate() ? 2 : 1;
    m_runs.first().text.remove(0, length);
    // A run of one character is now empty and must go, to keep the rule of append().
    if (m_runs.first().text.isEmpty()) m_runs.removeFirst();
    first.text.truncate(length);
    first.font = font;
    first.baselineOffset = baselineOffset;
    m_runs.prepend(first);
}

QList<HVXTextRun> HVXAttributedString::drawableRuns() const {
    QList<HVXTextRun> runs;
    for (HVXTextRun run : m_runs) {
        run.text = drawableText(run);
        if (!run.text.isEmpty()) runs.append(run);
    }
    return runs;
}

QSizeF HVXAttributedString::size() const {
    const QList<HVXTextRun> runs = drawableRuns();
    double width = 0;
    for (const HVXTextRun& run : runs) width += QFontMetricsF(run.font).horizontalAdvance(run.text);
    const LineMetrics line = lineMetrics(runs);
    return {width, line.ascent + line.descent};
}

void HVXAttributedString::draw(QPainter& painter, const QPointF& origin) const {
    const QList<HVXTextRun> runs = drawableRuns();
    const double baseline = origin.y() + lineMetrics(runs).ascent;
    double x = origin.x();
    painter.save();
    for (const HVXTextRun& run : runs) {
        painter.setFont(run.font);
        painter.setPen(run.color);
        // Painter y grows downward, so subtracting a positive offset raises the run.
        painter.drawText(QPointF(x, baseline - run.baselineOffset), run.text);
        x += QFontMetricsF(run.font).horizontalAdvance(run.text);
    }
    painter.restore();
}

void HVXAttributedString::draw(QPainter& painter, const QRectF& rect,
                               Qt::Alignment alignment) const {
    const QSizeF extent = size();
    double x = rect.x();
    if (alignment & Qt::AlignHCenter) x += (rect.width() - extent.width()) / 2;
    if (alignment & Qt::AlignRight) x += rect.width() - extent.width();
    draw(painter, QPointF(x, rect.y() + (rect.height() - extent.height()) / 2));
}
