/*
 * Finds the search text in a cell's value and answers the ranges to highlight, rebuilding the
 * expression when the search text changes.
 */
#include "TagTableSearchMatches.h"

QList<SearchMatchRange> TagTableSearchMatcher::matchRanges(const TagTableSearch* search,
                                                           TagEditingPropertyID propertyID,
                                                           const TagEditingValue& value) {
    if (!search || !value.text()) return {};
    const std::optional<QString> searchString = search->searchString();
    // An empty pattern would match at every position, so it must not reach the expression.
    if (!searchString || searchString->isEmpty() ||
        !search->propertiesToReplace().contains(propertyID))
        return {};
    if (*searchString != m_searchString || !m_expression.isValid()) {
        m_searchString = *searchString;
        m_expression = QRegularExpression(QRegularExpression::escape(m_searchString),
                                          QRegularExpression::CaseInsensitiveOption);
    }
    // Searching "mix" in "Remix (Extended Mix)" gives {2, 3} and {16, 3}; matches do not overlap.
    QList<SearchMatchRange> ranges;
    QRegularExpressionMatchIterator matches = m_expression.globalMatch(*value.text());
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        ranges.append({match.capturedStart(), match.capturedLength()});
    }
    return ranges;
}
