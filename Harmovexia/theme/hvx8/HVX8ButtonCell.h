#pragma once
/*
 * HVX8ButtonCell: the flat push-button cell of the HVX8 family, a filled rounded bezel behind a
 * coloured title, with colours for the light and the dark look and for the normal, highlighted
 * and disabled states. The look is chosen at every draw; nothing is cached. Colour properties
 * that may be none hold an invalid QColor.
 *
 * The bezel covers the control view's whole rectangle (the frame when the cell has no view); the
 * title is moved by titleOffset; in the dark look the alternate image replaces the image, except
 * in a cell tagged kUnchangedImageTag.
 */
#include "Harmovexia/theme/HVXStandardButtonCell.h"

class HVX8ButtonCell : public HVXStandardButtonCell {
public:
    static constexpr int kUnchangedImageTag = 100;

    HVX8ButtonCell();

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double titleOffset() const { return m_titleOffset; }
    void setTitleOffset(double offset);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color);
    QColor titleColorDark() const { return m_titleColorDark; }
    void setTitleColorDark(const QColor& color);
    QColor bezelColor() const { return m_bezelColor; }
    void setBezelColor(const QColor& color);
    QColor bezelColorDark() const { return m_bezelColorDark; }
    void setBezelColorDark(const QColor& color);
    QColor highlightedBezelColor() const { return m_highlightedBezelColor; }
    void setHighlightedBezelColor(const QColor& color);
    QColor highlightedBezelColorDark() const { return m_highlightedBezelColorDark; }
    void setHighlightedBezelColorDark(const QColor& color);
    QColor disabledBezelColor() const { return m_disabledBezelColor; }
    void setDisabledBezelColor(const QColor& color);
    QColor disabledBezelColorDark() const { return m_disabledBezelColorDark; }
    void setDisabledBezelColorDark(const QColor& color);
    bool roundTopOnly() const { return m_roundTopOnly; }
    void setRoundTopOnly(bool roundTopOnly);

    // The colours of the current look for state; the bezel colour may be none.
    QColor currentBezelColor(const HVXCellState& state) const;
    QColor currentTitleColor(const HVXCellState& state) const;

protected:
    QImage currentImage(const HVXCellState& state) const override;
    void drawBezel(QPainter& painter, const QRectF& frame,
                   const HVXCellState& state) const override;
    QRectF drawTitle(QPainter& painter, const HVXAttributedString& title, const QRectF& frame,
                     const HVXCellState& state) const override;

private:
    void store(QColor& property, const QColor& value);

    double m_cornerRadius = 4.0;
    double m_titleOffset = -1.0;
    QColor m_titleColor;
    QColor m_titleColorDark;
    QColor m_bezelColor;
    QColor m_bezelColorDark;
    QColor m_highlightedBezelColor;
    QColor m_highlightedBezelColorDark;
    QColor m_disabledBezelColor;
    QColor m_disabledBezelColorDark;
    bool m_roundTopOnly = false;
};
