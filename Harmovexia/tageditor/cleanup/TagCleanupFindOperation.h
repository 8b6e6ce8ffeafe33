#pragma once
/*
 * The find half of find and replace and of trimming.
 *
 * - TagCleanupSearchMatch: a row's text value as it was when examined (the wrapper that held it
 *   and its text) and the UTF-16 ranges found in it.
 * - FindOperation snapshots, when made (main thread), the text values of the chosen properties of
 *   its rows; main() searches only the snapshot, so it never reads a row off the main thread.
 *   One match per row and text property, in order, also when nothing was found; one progress
 *   unit and one log line per row.
 */
#include <QRegularExpression>
#include <QString>
#include <utility>
#include <vector>

#include "TagCleanupProcessingOperation.h"

class TagEditingRevertableWrapper;

struct TagCleanupSearchMatch {
    // Start and length in UTF-16 units.
    using Range = std::pair<qsizetype, qsizetype>;

    std::shared_ptr<TagEditingFile> tagEditingFile;
    TagEditingPropertyID propertyID;
    std::shared_ptr<TagEditingRevertableWrapper> wrapper;
    QString stringValue;
    std::vector<Range> ranges;

    // stringValue with every range replaced by replacement as typed, last range first. Ranges
    // past the end, or splitting a surrogate pair, are dropped.
    QString replacing(const QString& replacement) const;
    // True while the row holds the same wrapper with the same text.
    bool isCurrent() const;
};

class FindOperation : public TagCleanupOperation {
    Q_OBJECT
public:
    FindOperation(TagCleanupFiles files, TagCleanupProperties properties,
                  QRegularExpression searchRegex);

    const QRegularExpression& searchRegex() const { return m_searchRegex; }
    // Filled by main().
    const std::vector<TagCleanupSearchMatch>& matches() const { return m_matches; }

protected:
    void main() override;

private:
    const QRegularExpression m_searchRegex;
    // Per row, its text values; ranges empty until main().
    std::vector<std::vector<TagCleanupSearchMatch>> m_snapshot;
    std::vector<TagCleanupSearchMatch> m_matches;
};

// The find of trimming: the run of spaces and tabs at the very start and at the very end.
class LeadingTrailingSpaceFindOperation : public FindOperation {
    Q_OBJECT
public:
    LeadingTrailingSpaceFindOperation(TagCleanupFiles files, TagCleanupProperties properties);
};

// The find of extra spaces: the runs at the start and end, and inside the text every space or
// tab after the first of a run, so that deleting the matches leaves single spaces between words.
class ExtraSpaceFindOperation : public FindOperation {
    Q_OBJECT
public:
    ExtraSpaceFindOperation(TagCleanupFiles files, TagCleanupProperties properties);
};
