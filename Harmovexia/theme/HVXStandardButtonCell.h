#pragma once
/*
 * HVXStandardButtonCell: the plain button cell that themed button cells build on (the behaviour
 * their rules call "inherited"). It holds a title, a font, an image and an alternate image, and
 * draws in three overridable steps: the bezel (none here), the image and the title.
 *
 * Layout: with an image and a title, the image sits left of the title, the pair centred
 * horizontally and each centred vertically; otherwise the one present is centred in the frame.
 * The inherited title is the title in the cell's font and the host's button-text colour; an
 * empty title gives an empty attributed title, which draws nothing.
 */
#include <QFont>
#include <QImage>
#include <QString>

#include "HVXAttributedString.h"
#include "HVXCell.h"

class HVXStandardButtonCell : public HVXCell {
public:
    HVXStandardButtonCell();

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    QImage alternateImage() const { return m_alternateImage; }
    void setAlternateImage(const QImage& image);

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;
    QSizeF cellSize() const override;

    virtual HVXAttributedString attributedTitle(const HVXCellState& state) const;
    virtual QRectF titleRect(const QRectF& bounds, const HVXCellState& state) const;
    virtual QRectF imageRect(const QRectF& bounds, const HVXCellState& state) const;

protected:
    // The image drawn for state (the cell's image by default).
    virtual QImage currentImage(const HVXCellState& state) const;
    virtual void drawBezel(QPainter& painter, const QRectF& frame, const HVXCellState& state) const;
    virtual void drawInterior(QPainter& painter, const QRectF& frame,
                              const HVXCellState& state) const;
    virtual void drawImage(QPainter& painter, const QImage& image, const QRectF& frame,
                           const HVXCellState& state) const;
    // Draws title inside frame; returns the rectangle the text took.
    virtual QRectF drawTitle(QPainter& painter, const HVXAttributedString& title,
                             const QRectF& frame, const HVXCellState& state) const;
    virtual Qt::Alignment titleAlignment() const { return Qt::AlignCenter; }
    // The colour of the inherited title.
    QColor buttonTextColor() const;

private:
    static constexpr double kImageSpacing = 4;
    double contentWidth(const HVXCellState& state) const;
    double contentLeft(const QRectF& bounds, const HVXCellState& state) const;

    QString m_title;
    QFont m_font;
    QImage m_image;
    QImage m_alternateImage;
};
