#pragma once
/*
 * ReplaceOperation: the main-queue half of find and replace and of trimming. It takes the matches
 * of the first FindOperation among its dependencies and writes each value whose replacement
 * differs, counting it, but only while the row still holds the wrapper and text the find saw:
 * an edit made meanwhile, or a row reloaded or saved, is left alone. Without a find dependency it
 * records findReplaceFailed and changes nothing. Progress: one unit per match.
 */
#include <QString>

#include "TagCleanupProcessingOperation.h"

class ReplaceOperation : public TagCleanupOperation {
    Q_OBJECT
public:
    ReplaceOperation(TagCleanupFiles files, TagCleanupProperties properties, QString replaceString);

    const QString& replaceString() const { return m_replaceString; }

    // Called between reading the matches and writing the first value; tests edit rows there.
    static void setBeforeWritingHook(std::function<void()> hook);

protected:
    void main() override;

private:
    const QString m_replaceString;
};
