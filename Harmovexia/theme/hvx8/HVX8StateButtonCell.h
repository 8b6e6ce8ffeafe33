#pragma once
/*
 * HVX8StateButtonCell, HVX8RadioButtonCell and HVX8CheckButtonCell: two-state button cells whose
 * mark is an icon-font glyph rather than a picture. The mark is the glyph of onIconString in the
 * On state and of offIconString otherwise, rendered anew at each read (16 points, white in the
 * dark look, black in the light one); no font or no glyph gives no mark. The mark sits at the
 * left (20 × 22, centred vertically and moved by iconOffset, half opacity when disabled); the
 * title starts 22 points in. Setting an image has no effect.
 *
 * The state and radio cells use "MaterialIcons-Regular", the check cell "FontAwesome", with its
 * mark 3 points right when on and 3.5 right and 1 down otherwise, and iconOffset 1.
 */
#include "Harmovexia/theme/HVXStandardButtonCell.h"

class HVX8StateButtonCell : public HVXStandardButtonCell {
public:
    QString onIconString() const { return m_onIconString; }
    void setOnIconString(const QString& text);
    QString offIconString() const { return m_offIconString; }
    void setOffIconString(const QString& text);
    double iconOffset() const { return m_iconOffset; }
    void setIconOffset(double offset);

    // The glyph text rendered as an image, null when the font or the glyph is missing.
    virtual QImage iconImage(const QString& text) const;
    HVXAttributedString attributedTitle(const HVXCellState& state) const override;
    QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const override;
    QRectF imageRect(const QRectF& bounds, const HVXCellState& state) const override;

protected:
    QImage currentImage(const HVXCellState& state) const override;
    void drawImage(QPainter& painter, const QImage& image, const QRectF& frame,
                   const HVXCellState& state) const override;
    Qt::Alignment titleAlignment() const override { return Qt::AlignLeft | Qt::AlignVCenter; }
    QImage renderGlyph(const QString& fontName, const QString& text) const;

private:
    QString m_onIconString;
    QString m_offIconString;
    double m_iconOffset = 0;
};

class HVX8RadioButtonCell : public HVX8StateButtonCell {};

class HVX8CheckButtonCell : public HVX8StateButtonCell {
public:
    HVX8CheckButtonCell();

    QImage iconImage(const QString& text) const override;
    QRectF imageRect(const QRectF& bounds, const HVXCellState& state) const override;
};
