#pragma once
/*
 * HVXAttributedString: styled text for titles and labels, as runs that each carry a font, a
 * foreground colour and a baseline offset (positive raises the run). One line, no wrapping.
 *
 * A private-use character (an icon glyph) that its run's font does not have is left out when
 * measuring and drawing, so a missing icon font draws nothing rather than a box.
 */
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

struct HVXTextRun {
    QString text;
    QFont font;
    QColor color;
    double baselineOffset = 0;
};

class HVXAttributedString {
public:
    HVXAttributedString() = default;
    HVXAttributedString(const QString& text, const QFont& font, const QColor& color);

    bool isEmpty() const { return string().isEmpty(); }
    QString string() const;
    const QList<HVXTextRun>& runs() const { return m_runs; }
    // The runs without the icon glyphs their fonts cannot draw (runs left empty are dropped).
    QList<HVXTextRun> drawableRuns() const;
    void append(const HVXTextRun& run);
    // Sets the foreground colour over the whole length.
    void setColor(const QColor& color);
    // Gives the first character a font and a baseline offset of its own.
    void setFirstCharacterFont(const QFont& font, double baselineOffset);

    QSizeF size() const;
    // Draws with the top-left corner of the line at origin.
    void draw(QPainter& painter, const QPointF& origin) const;
    // Draws aligned inside rect (horizontal: left, centre or right; vertically centred).
    void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const;

private:
    QList<HVXTextRun> m_runs;
};
