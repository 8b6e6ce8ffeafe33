#pragma once
/*
 * SearchMatchDisplayingTextField: the text of a tag table cell, a painter that shows the current
 * search's matches with a yellow background (SearchMatchHighlights.h), and its editor.
 *
 * - setObjectValue and setMatchRanges re-apply the highlights at once (highlightMatches): the
 *   earlier highlights go and the current ranges are painted over the text shown; an empty text
 *   is left as it is.
 * - The text shown is the formatter's (attributedStringForObjectValue) when there is one, else
 *   the value's text in the field's font. With an AttributableNumberFormatter the formatter's
 *   text is drawn 2 points lower than plain text and nothing else.
 * - FieldEditor is the QLineEdit that edits a cell; when it takes the focus its background
 *   becomes dark2Color in the dark look and white in the light one.
 * Main thread.
 */
#include <QLineEdit>
#include <memory>

#include "SearchMatchHighlights.h"

class NumberFormatter;
class QPainter;

class SearchMatchDisplayingTextField {
public:
    class FieldEditor : public QLineEdit {
    public:
        explicit FieldEditor(QWidget* parent = nullptr);

    protected:
        void focusInEvent(QFocusEvent* event) override;
    };

    SearchMatchDisplayingTextField();
    ~SearchMatchDisplayingTextField();

    const QVariant& objectValue() const { return m_objectValue; }
    void setObjectValue(const QVariant& value);
    const QList<SearchMatchRange>& matchRanges() const { return m_matchRanges; }
    void setMatchRanges(const QList<SearchMatchRange>& ranges);
    const QFont& font() const { return m_font; }
    void setFont(const QFont& font);
    NumberFormatter* formatter() const { return m_formatter.get(); }
    void setFormatter(std::shared_ptr<NumberFormatter> formatter);

    // The text as shown, with its font and highlights.
    const HighlightedText& attributedStringValue() const { return m_shown; }
    void highlightMatches();

    // Draws the shown text into bounds, elided at the tail, in color, through a QTextLayout (the
    // table's cells draw texts in their own font from a cache of laid-out texts).
    void draw(QPainter& painter, const QRectF& bounds, const QColor& color) const;
    // Gives an editor the field editor's background of the current look.
    static void setUpFieldEditor(QWidget& editor);

private:
    void updateShownText();

    QVariant m_objectValue;
    QList<SearchMatchRange> m_matchRanges;
    QFont m_font;
    std::shared_ptr<NumberFormatter> m_formatter;
    HighlightedText m_shown;
};
