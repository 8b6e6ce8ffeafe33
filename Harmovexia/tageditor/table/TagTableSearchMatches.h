#pragma once
/*
 * Search matches of the tag table's cells: the clean-up screen's search text, found literally
 * (every pattern character escaped) and whatever the letter case, in a cell's text.
 *
 * TagTableSearch is what the table asks of the screen that embeds it. TagTableSearchMatcher gives
 * every match in text order as UTF-16 ranges; none without a search, with an empty search, for a
 * property the screen does not search, or for a value that is no text. It keeps the expression
 * of the last search text, as every painted cell asks.
 */
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <optional>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"
#include "Harmovexia/tageditor/TagEditingValue.h"
#include "SearchMatchHighlights.h"

class TagTableSearch {
public:
    virtual ~TagTableSearch() = default;
    virtual std::optional<QString> searchString() const = 0;
    virtual QList<TagEditingPropertyID> propertiesToReplace() const = 0;
};

class TagTableSearchMatcher {
public:
    QList<SearchMatchRange> matchRanges(const TagTableSearch* search,
                                        TagEditingPropertyID propertyID,
                                        const TagEditingValue& value);

private:
    QString m_searchString;
    QRegularExpression m_expression;
};
