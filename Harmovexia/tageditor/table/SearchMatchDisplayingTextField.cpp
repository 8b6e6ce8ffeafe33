/*
 * Holds a cell's value, font, formatter and match ranges, and derives from them one laid-out-ready
 * text, m_shown, which is what gets painted. A new value, font or formatter rebuilds m_shown and
 * so drops its highlights, which is why those setters call highlightMatches after updateShownText;
 * new ranges need the second step alone. Painting works on a shortened copy and leaves m_shown as
 * it is. The nested editor shares with the cell no text, just the look-dependent palette set here.
 */
#include "SearchMatchDisplayingTextField.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXYUp.h"
#include "TableNumberFormatters.h"

namespace {

// The shift of a formatter-made text, in y-up terms.
const QPointF kAttributedTextOffset(0.0, -2.0);

}  // namespace

SearchMatchDisplayingTextField::FieldEditor::FieldEditor(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAutoFillBackground(true);
    setUpFieldEditor(*this);
}

// The palette is set again on focus because the look may have changed since the editor was
// constructed.
void SearchMatchDisplayingTextField::FieldEditor::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    setUpFieldEditor(*this);
}

SearchMatchDisplayingTextField::SearchMatchDisplayingTextField() = default;
SearchMatchDisplayingTextField::~SearchMatchDisplayingTextField() = default;

void SearchMatchDisplayingTextField::setObjectValue(const QVariant& value) {
    m_objectValue = value;
    updateShownText();
    highlightMatches();
}

void SearchMatchDisplayingTextField::setMatchRanges(const QList<SearchMatchRange>& ranges) {
    m_matchRanges = ranges;
    highlightMatches();
}

void SearchMatchDisplayingTextField::setFont(const QFont& font) {
    m_font = font;
    updateShownText();
    highlightMatches();
}

void SearchMatchDisplayingTextField::setFormatter(std::shared_ptr<NumberFormatter> formatter) {
    m_formatter = std::move(formatter);
    updateShownText();
    highlightMatches();
}

// A formatter that yields no text, as NumberFormatter does for a value that is no number, leaves
// an empty text in the field's own font.
void SearchMatchDisplayingTextField::updateShownText() {
    if (m_formatter) {
        m_shown = m_formatter->attributedStringForObjectValue(m_objectValue, m_font)
                      .value_or(HighlightedText{QString(), m_font, {}});
        return;
    }
    m_shown = {m_objectValue.toString(), m_font, {}};
}

// Replaces the whole format list, so highlights that a formatter put into its text give way to
// those of the field's own ranges.
void SearchMatchDisplayingTextField::highlightMatches() {
    if (m_shown.text.isEmpty()) return;
    m_shown.formats = searchMatchFormats(m_shown.text, m_matchRanges);
}

void SearchMatchDisplayingTextField::draw(QPainter& painter, const QRectF& bounds,
                                          const QColor& color) const {
    if (m_shown.text.isEmpty() || bounds.width() <= 0 || bounds.height() <= 0) return;
    // Without a formatter the cast gets a null pointer and yields null, so the text counts as
    // plain.
    const bool attributed = dynamic_cast<const AttributableNumberFormatter*>(m_formatter.get());
    const QRectF rect =
        attributed ? bounds.translated(HVXYUp::offset(kAttributedTextOffset)) : bounds;
    // Measured in the font of the shown text, which a formatter may have chosen instead of m_font;
    // the layout below uses the same one, so the elided width fits.
    const QFontMetricsF metrics(m_shown.font);
    const QString shown = metrics.elidedText(m_shown.text, Qt::ElideRight, rect.width());
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange format : m_shown.formats) {
        // An elided text keeps the highlights of the characters still shown.
        const int end =
            qMin(format.start + format.length,
                 shown.size() == m_shown.text.size() ? int(shown.size()) : int(shown.size()) - 1);
        // The last character of an elided text is the ellipsis and is kept out of the highlight.
        // With 4 characters shown, a match at 2 of length 4 ends at 3 and keeps length 1, while
        // one starting at 5 gets length -2 and is dropped.
        format.length = end - format.start;
        if (format.length > 0) formats.append(format);
    }
    QTextLayout layout(shown, m_shown.font);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    painter.save();
    painter.setPen(color);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

void SearchMatchDisplayingTextField::setUpFieldEditor(QWidget& editor) {
    QPalette palette = editor.palette();
    const bool dark = HVXAppearance::usingDarkMode();
    const QColor background = dark ? HVXColors::dark2Color() : QColor(Qt::white);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
    editor.setPalette(palette);
}
