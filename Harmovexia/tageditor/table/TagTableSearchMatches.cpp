#include "TagTableSearchMatches.h"

#include <QRegularExpression>

QList<SearchMatchRange> TagTableMatchRanges(const TagTableSearch* search,
                                            TagEditingPropertyID propertyID,
                                            const TagEditingValue& value) {
    if (!search || !value.text()) return {};
    const std::optional<QString> searchString = search->searchString();
    if (!searchString || searchString->isEmpty() ||
        !search->propertiesToReplace().contains(propertyID))
        return {};
    const QRegularExpression expression(QRegularExpression::escape(*searchString),
                                        QRegularExpression::CaseInsensitiveOption);
    QList<SearchMatchRange> ranges;
    QRegularExpressionMatchIterator matches = expression.globalMatch(*value.text());
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        ranges.append({match.capturedStart(), match.capturedLength()});
    }
    return ranges;
}
