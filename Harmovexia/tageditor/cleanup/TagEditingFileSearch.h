#pragma once
/*
 * TagEditingFileSearch: the tag editor's free-text search over its rows.
 *
 * - setQuery cuts the query at spaces and "-" into terms, dropping empty pieces. A row matches
 *   when every term matches one of its values: a text value (Title, Artist, Album, Genre,
 *   PrimaryComment, Grouping, Key; a whole number there reads as its decimal text) contains the
 *   term, case and diacritics ignored as the store's predicates fold them; or the name of the
 *   row's file (as its song recorded it) contains it, folded alike; or the term reads as a whole
 *   integer equal to the Energy or Bpm value (a text there must be that integer's decimal text).
 *   Without terms every row matches.
 * - Without terms (an empty query, or separators only) rows are not read at all.
 * - The folded texts are kept per source row and folded again only when the row's text changed,
 *   so a new query folds only its terms; forgetRows drops them when the rows are replaced.
 * Main thread.
 */
#include <QList>
#include <QString>
#include <QStringMatcher>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"

class TagEditingFile;

class TagEditingFileSearch {
public:
    void setQuery(const QString& query);
    bool hasTerms() const { return !m_terms.isEmpty(); }
    // sourceRow names the row's place in the cache of folded texts.
    bool matches(int sourceRow, const TagEditingFile& row) const;
    void forgetRows() { m_foldedRows.clear(); }

private:
    struct Term {
        // The folded term, prepared for searching many texts.
        QStringMatcher folded;
        std::optional<qint64> number;
    };
    // A value's text as read and its fold.
    struct FoldedText {
        QString text;
        QString folded;
    };
    // One entry for each text property, in the order of textProperties(), then the file name.
    using FoldedRow = std::array<std::optional<FoldedText>, 8>;

    static const QList<TagEditingPropertyID>& textProperties();
    const FoldedRow& foldedRow(int sourceRow, const TagEditingFile& row) const;

    QList<Term> m_terms;
    mutable std::vector<FoldedRow> m_foldedRows;
};
