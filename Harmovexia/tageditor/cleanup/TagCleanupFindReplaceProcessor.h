#pragma once
/*
 * Processors of find and replace and of trimming: per chunk a find on the background queue and a
 * replace on the main queue that depends on it.
 *
 * - FindReplaceProcessor finds searchString literally, ignoring letter case, and puts
 *   replaceString in its place as typed. A search text that is empty or that no expression can
 *   hold (a lone surrogate) gives no operations: the run changes nothing and completes with 0.
 * - SpaceStrippingProcessor deletes the run of spaces and tabs at the very start and the very end
 *   of each value; other white space and inner spaces stay.
 * - ExtraSpaceRemovingProcessor deletes those runs too, and inside a value shortens every run of
 *   spaces and tabs to its first character.
 */
#include <QString>

#include "TagCleanupProcessingOperation.h"

class FindReplaceProcessor : public TagCleanupProcessor {
public:
    FindReplaceProcessor(QString searchString, QString replaceString, const TagCleanupFiles& files,
                         TagCleanupProperties properties);

    const QString& searchString() const { return m_searchString; }
    const QString& replaceString() const { return m_replaceString; }

protected:
    std::optional<ChunkOperations> operations(const TagCleanupFiles& chunk) override;

private:
    const QString m_searchString;
    const QString m_replaceString;
};

class SpaceStrippingProcessor : public TagCleanupProcessor {
public:
    using TagCleanupProcessor::TagCleanupProcessor;

protected:
    std::optional<ChunkOperations> operations(const TagCleanupFiles& chunk) override;
};

class ExtraSpaceRemovingProcessor : public TagCleanupProcessor {
public:
    using TagCleanupProcessor::TagCleanupProcessor;

protected:
    std::optional<ChunkOperations> operations(const TagCleanupFiles& chunk) override;
};
