#pragma once
/*
 * Small controls of the editor panel.
 *
 * HVXAttributedLabel: one line of styled text (HVXAttributedString), vertically centred and left
 * aligned; its size hint is the text's size. No text shows nothing.
 *
 * HVXEditorIconButton: a flat button showing one "MaterialIcons-Regular" glyph, its alternate
 * glyph while checked (play and pause), in the palette's dark blue (the editor is light in both
 * looks), dimmed while pressed or disabled. Main thread only.
 */
#include <QAbstractButton>
#include <QWidget>
#include <optional>

#include "Harmovexia/theme/HVXAttributedString.h"

class HVXAttributedLabel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    const HVXAttributedString& attributedString() const { return m_string; }
    void setAttributedString(const std::optional<HVXAttributedString>& string);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HVXAttributedString m_string;
};

class HVXEditorIconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr char32_t kPlayGlyph = 0xE037;
    static constexpr char32_t kPauseGlyph = 0xE034;
    static constexpr char32_t kAddGlyph = 0xE145;
    static constexpr char32_t kPianoGlyph = 0xE405;
    static constexpr char32_t kZoomInGlyph = 0xE8FF;
    static constexpr char32_t kZoomOutGlyph = 0xE900;
    static constexpr double kGlyphPoints = 22.0;

    explicit HVXEditorIconButton(char32_t glyph, std::optional<char32_t> checkedGlyph = {},
                                 QWidget* parent = nullptr);

    QSize sizeHint() const override { return {28, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t m_glyph;
    std::optional<char32_t> m_checkedGlyph;
};
