/*
 * Makes the pair of operations that handles one chunk of rows: a find that snapshots and searches
 * the values, and a replace that writes the results. The replace is given no matches here; it
 * looks for the find among its dependencies when it runs, so the addDependency call carries both
 * the order and the data. Both are passed through adopt, which fills the two progress units a
 * chunk is worth.
 */
#include "TagCleanupFindReplaceProcessor.h"

#include <QRegularExpression>

#include "TagCleanupFindOperation.h"
#include "TagCleanupReplaceOperation.h"

FindReplaceProcessor::FindReplaceProcessor(QString searchString, QString replaceString,
                                           const TagCleanupFiles& files,
                                           TagCleanupProperties properties)
    : TagCleanupProcessor(files, std::move(properties)),
      m_searchString(std::move(searchString)),
      m_replaceString(std::move(replaceString)) {}

std::optional<TagCleanupProcessor::ChunkOperations> FindReplaceProcessor::operations(
    const TagCleanupFiles& chunk) {
    // An empty expression matches with length 0 at every position, so the replacement would be
    // inserted between all characters.
    if (m_searchString.isEmpty()) return std::nullopt;
    // Escaped, so that "a.b" finds only that text and not "axb".
    const QRegularExpression searchRegex(QRegularExpression::escape(m_searchString),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!searchRegex.isValid()) return std::nullopt;
    auto find = adopt(std::make_shared<FindOperation>(chunk, properties(), searchRegex));
    auto replace = adopt(std::make_shared<ReplaceOperation>(chunk, properties(), m_replaceString));
    replace->addDependency(find);
    return ChunkOperations{{find}, {replace}};
}

std::optional<TagCleanupProcessor::ChunkOperations> SpaceStrippingProcessor::operations(
    const TagCleanupFiles& chunk) {
    auto find = adopt(std::make_shared<LeadingTrailingSpaceFindOperation>(chunk, properties()));
    // The empty replacement makes the replace delete the ranges found.
    auto replace = adopt(std::make_shared<ReplaceOperation>(chunk, properties(), QString()));
    replace->addDependency(find);
    return ChunkOperations{{find}, {replace}};
}

std::optional<TagCleanupProcessor::ChunkOperations> ExtraSpaceRemovingProcessor::operations(
    const TagCleanupFiles& chunk) {
    // For "a", three spaces and "b", the find returns the second and third space; deleting them
    // leaves "a b".
    auto find = adopt(std::make_shared<ExtraSpaceFindOperation>(chunk, properties()));
    auto replace = adopt(std::make_shared<ReplaceOperation>(chunk, properties(), QString()));
    replace->addDependency(find);
    return ChunkOperations{{find}, {replace}};
}
