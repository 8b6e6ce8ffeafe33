#pragma once
/*
 * HVXThemeTextView: a multi-line text view in the look's colours (text, caret and background from
 * darkTextColor/darkBackgroundColor or lightTextColor/lightBackgroundColor; invalid colours take
 * white/18191B and black/EDF3F6), re-applied on each theme change. While the text is empty it
 * paints placeholderString in its font, white at alpha 0.2 (dark) or C3CFD7 (light), 5 points
 * right and 5 points up from where the text begins.
 */
#include <QColor>
#include <QTextEdit>

#include "HVXAttributedString.h"
#include "HVXThemedView.h"

class HVXThemeTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit HVXThemeTextView(QWidget* parent = nullptr);

    QString placeholderString() const { return m_placeholderString; }
    void setPlaceholderString(const QString& text);
    HVXAttributedString placeholderAttributedString() const;

    QColor darkTextColor() const;
    void setDarkTextColor(const QColor& color);
    QColor lightTextColor() const;
    void setLightTextColor(const QColor& color);
    QColor darkBackgroundColor() const;
    void setDarkBackgroundColor(const QColor& color);
    QColor lightBackgroundColor() const;
    void setLightBackgroundColor(const QColor& color);

    void applyColors();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr double kPlaceholderOffset = 5;
    QString m_placeholderString;
    QColor m_darkTextColor;
    QColor m_lightTextColor;
    QColor m_darkBackgroundColor;
    QColor m_lightBackgroundColor;
    HVXThemedView m_themedView{*this, [this] {
                                   applyColors();
                                   viewport()->update();
                               }};
};
