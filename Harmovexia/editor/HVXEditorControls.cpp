/*
 * Paints a line of styled text and a one-glyph button. The label asks for a new layout only when
 * its text size changes, while the button picks its glyph and opacity from its state at each
 * paint, white on the dark look and dark blue otherwise.
 */
#include "HVXEditorControls.h"

#include <QPainter>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"

namespace {
constexpr double kDimmedOpacity = 0.5;
}

void HVXAttributedLabel::setAttributedString(const std::optional<HVXAttributedString>& string) {
    const HVXAttributedString text = string.value_or(HVXAttributedString());
    // Compared before m_string is replaced, as the old size is lost afterwards.
    const bool resized = text.size() != m_string.size();
    m_string = text;
    if (resized) updateGeometry();
    update();
}

QSize HVXAttributedLabel::sizeHint() const { return m_string.size().toSize(); }

void HVXAttributedLabel::paintEvent(QPaintEvent*) {
    if (m_string.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_string.draw(painter, QRectF(rect()), Qt::AlignLeft);
}

HVXEditorIconButton::HVXEditorIconButton(char32_t glyph, std::optional<char32_t> checkedGlyph,
                                         QWidget* parent)
    : QAbstractButton(parent), m_glyph(glyph), m_checkedGlyph(checkedGlyph) {
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void HVXEditorIconButton::paintEvent(QPaintEvent*) {
    // A checked button without an alternate glyph keeps its normal one.
    const char32_t glyph = isChecked() && m_checkedGlyph ? *m_checkedGlyph : m_glyph;
    const auto font =
        HVXFonts::shared().font(QStringLiteral("MaterialIcons-Regular"), kGlyphPoints);
    // Without the font or the glyph the button stays blank.
    if (!font || !HVXFonts::hasGlyph(*font, glyph)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (isDown() || !isEnabled()) painter.setOpacity(kDimmedOpacity);
    painter.setFont(*font);
    painter.setPen(HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::darkBlueColor());
    painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}
