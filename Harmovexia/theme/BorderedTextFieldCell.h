#pragma once
/*
 * The bordered cells of the song editor's fields.
 * - BorderedTextFieldCell: a rounded (radius 2) outline half a point inside the frame, filled and
 *   outlined with borderFillColor() when it gives a colour, else outlined in 393C49 (dark) or
 *   EAEAEB (light); the text in white (dark) or black (light), left-aligned in titleRect().
 * - BorderedKeyTextFieldCell: borderFillColor() is the key colour of the editor's current song;
 *   with a colour the text is black in both looks. The editor controller is reached through a
 *   function that answers the current song's key (an empty function: no controller; an empty
 *   text: no song or no key). Each computation of attributedStringValue() posts
 *   HVXThemeKeyColorChangedNotification, so the song table redraws its key colours.
 */
#include <QFont>
#include <functional>

#include "HVXAttributedString.h"
#include "HVXCell.h"

inline const QString HVXThemeKeyColorChangedNotification =
    QStringLiteral("HVXThemeKeyColorChangedNotification");

class BorderedTextFieldCell : public HVXCell {
public:
    BorderedTextFieldCell();

    QString stringValue() const { return m_stringValue; }
    void setStringValue(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);

    virtual QColor borderFillColor() const { return {}; }
    virtual HVXAttributedString attributedStringValue() const;
    // The text's room: 3 points in from the inherited left and right, 5 points up.
    QRectF titleRect(const QRectF& bounds) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;

private:
    QString m_stringValue;
    QFont m_font;
};

class BorderedKeyTextFieldCell : public BorderedTextFieldCell {
public:
    using SongKey = std::function<QString()>;

    void setEditorController(SongKey songKey);

    QColor borderFillColor() const override;
    HVXAttributedString attributedStringValue() const override;

private:
    SongKey m_songKey;
};
