/*
 * Writes the replacements for the matches of the find operation this one depends on. main()
 * fetches those matches from the dependency, checks each against the row's present state and
 * writes only real differences. Each early return completes the progress, because the processor's
 * progress counts this operation as a child.
 */
#include "TagCleanupReplaceOperation.h"

#include <QCoreApplication>

#include "Harmovexia/tageditor/TagEditingFile.h"
#include "TagCleanupFindOperation.h"

namespace {

// One hook for the whole process, empty at first: once set, every later replace with matches calls
// it, until an empty function is set.
std::function<void()>& beforeWritingHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

ReplaceOperation::ReplaceOperation(TagCleanupFiles files, TagCleanupProperties properties,
                                   QString replaceString)
    : TagCleanupOperation(std::move(files), std::move(properties)),
      m_replaceString(std::move(replaceString)) {}

void ReplaceOperation::setBeforeWritingHook(std::function<void()> hook) {
    beforeWritingHook() = std::move(hook);
}

void ReplaceOperation::main() {
    std::shared_ptr<FindOperation> find;
    for (const auto& dependency : dependencies()) {
        find = std::dynamic_pointer_cast<FindOperation>(dependency);
        if (find) break;
    }
    if (!find) {
        const QString description =
            QCoreApplication::translate("TagCleanup", "An error ocurred during find and replace.");
        setError(tagCleanupError(TagCleanupError::findReplaceFailed,
                                 {{HVXLocalizedDescriptionKey, description}}));
        finishProgress();
        return;
    }
    const std::vector<TagCleanupSearchMatch>& matches = find->matches();
    // The loop below would complete no unit without matches, while the total still is the number
    // of files.
    if (matches.empty()) {
        finishProgress();
        return;
    }
    // The unit changes from files to matches: 100 rows with 3 text properties each give 300.
    progress()->setTotalUnitCount(qint64(matches.size()));
    if (beforeWritingHook()) beforeWritingHook()();

    qint64 completed = 0;
    for (const TagCleanupSearchMatch& match : matches) {
        if (!match.ranges.empty() && match.isCurrent()) {
            const QString newValue = match.replacing(m_replaceString);
            // Putting "abc" in place of "abc" yields the same text; such a value is neither
            // written nor counted.
            if (newValue != match.stringValue) {
                match.wrapper->setValue(TagEditingValue::text(newValue));
                addChange(*match.tagEditingFile);
            }
        }
        // Skipped matches count too, so the progress reaches its total.
        progress()->setCompletedUnitCount(++completed);
    }
}
