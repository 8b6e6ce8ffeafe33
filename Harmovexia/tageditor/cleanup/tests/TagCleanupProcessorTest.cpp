/*
 * Checks the run that clean-up processors share: how rows are cut into chunks, how progress is
 * counted, when and on which thread the completion comes, and how long a processor lives. Lifetime
 * is observed through weak pointers while the test turns the event loop, since completions arrive
 * only from there. The last two tests leave the processor aside and check the errors: one from a
 * replace operation queued without a find, one built directly.
 */
#include <gtest/gtest.h>

#include <QThread>

#include "Harmovexia/tageditor/cleanup/TagCleanupFindOperation.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupFindReplaceProcessor.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupReplaceOperation.h"
#include "TagCleanupTestSupport.h"
#include "platform/foundation/HVXOperationQueue.h"

namespace {

// The titles are numbered from 0, so a test can tell by the text which row it reads, such as "Mix
// 249" for the last of 250.
TagCleanupFiles rows(int count) {
    TagCleanupFiles files;
    for (int i = 0; i < count; ++i) files.push_back(rowWithTitle(QStringLiteral("Mix %1").arg(i)));
    return files;
}

// A processor whose factory gives nothing.
class IdleProcessor : public TagCleanupProcessor {
public:
    using TagCleanupProcessor::TagCleanupProcessor;
};

}  // namespace

TEST(TagCleanupProcessorTest, ChunksOfHundredAndTwoUnitsPerChunk) {
    const struct {
        int rows;
        // The expected chunk sizes in order; only the last chunk may be smaller than 100.
        std::vector<std::size_t> chunkSizes;
    } cases[] = {{0, {}}, {1, {1}}, {100, {100}}, {250, {100, 100, 50}}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.rows);
        const auto processor = std::make_shared<IdleProcessor>(rows(row.rows), kTextProperties);
        std::vector<std::size_t> sizes;
        for (const auto& chunk : processor->fileChunks()) sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, row.chunkSizes);
        // Each chunk brings two units, so 250 rows give 3 chunks and a total of 6, and no rows
        // give 0.
        EXPECT_EQ(processor->progress()->totalUnitCount(), 2 * qint64(row.chunkSizes.size()));
    }
}

TEST(TagCleanupProcessorTest, CompletesOnTheMainThreadWithZeroWithoutOperations) {
    // Both ways of having no operations are covered: no rows at all, and three chunks for which
    // the factory gives nothing.
    for (int count : {0, 250}) {
        SCOPED_TRACE(count);
        const auto processor = std::make_shared<IdleProcessor>(rows(count), kTextProperties);
        std::weak_ptr<TagCleanupProcessor> weak = processor;
        std::optional<qint64> received;
        bool onMainThread = false;
        processor->run([&](qint64 changes) {
            received = changes;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        // Even with nothing to do, run() must return before the completion is called, so callers
        // can rely on one order of events.
        EXPECT_FALSE(received) << "the completion waits for the event loop";
        EXPECT_TRUE(processor->backgroundOperations().empty());
        EXPECT_TRUE(processor->mainQueueOperations().empty());
        while (!received) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(*received, 0);
        EXPECT_TRUE(onMainThread);
        EXPECT_FALSE(weak.expired()) << "the caller still holds it";
    }
}

TEST(TagCleanupProcessorTest, DroppedProcessorCompletesOnceAndIsReleased) {
    const TagCleanupFiles files = rows(250);
    auto processor = std::make_shared<FindReplaceProcessor>(
        QStringLiteral("mix"), QStringLiteral("Edit"), files, kTextProperties);
    const std::weak_ptr<TagCleanupProcessor> weak = processor;
    // Held separately because the processor is gone by the time the units are read.
    const std::shared_ptr<HVXProgress> progress = processor->progress();
    int completions = 0;
    qint64 received = -1;
    processor->run([&](qint64 changes) {
        ++completions;
        received = changes;
    });
    // Drops the test's only strong reference while the work is pending; from here on the run
    // itself has to keep the processor alive.
    processor.reset();
    EXPECT_FALSE(weak.expired()) << "kept alive by its run";
    QElapsedTimer timer;
    timer.start();
    while (!weak.expired() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A few more turns of the loop, so that a second completion still waiting there would be
    // delivered and counted.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(received, 250);
    EXPECT_EQ(progress->totalUnitCount(), 6);
    EXPECT_EQ(progress->completedUnitCount(), 6);
    // Row 249 is the last of the third chunk, so its new title shows that the work reached the
    // end.
    EXPECT_EQ(textOf(files[249], PropertyID::Title), QStringLiteral("Edit 249"));
}

// With no completion to wait for, the expired weak pointer is the only sign that the run has
// ended.
TEST(TagCleanupProcessorTest, RunWithoutCompletionStillReleasesItself) {
    auto processor = std::make_shared<FindReplaceProcessor>(QStringLiteral("Mix"), QString(),
                                                            rows(3), kTextProperties);
    const std::weak_ptr<TagCleanupProcessor> weak = processor;
    processor->run();
    processor.reset();
    QElapsedTimer timer;
    timer.start();
    while (!weak.expired() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(weak.expired());
}

TEST(TagCleanupProcessorTest, ReplaceWithoutFindFailsWithCodeTwoAndChangesNothing) {
    const TagCleanupFiles files = rows(2);
    // The operation is queued on its own, with no find operation to take matches from.
    auto replace = std::make_shared<ReplaceOperation>(files, kTextProperties, QStringLiteral("x"));
    bool done = false;
    HVXOperationQueue::mainQueue().addOperation(replace);
    // This block is queued behind the replace and serves as the end marker: once it has run, the
    // error can be read.
    HVXOperationQueue::mainQueue().addOperationWithBlock([&done] { done = true; });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const HVXError error = replace->error();
    EXPECT_EQ(error.domain(), HVXTagCleanupErrorDomain);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("An error ocurred during find and replace."));
    EXPECT_TRUE(error.userInfo().contains(QStringLiteral("UnderlyingErrorsKey")));
    // The key is present although its list is empty, so readers of the error find a list in either
    // case.
    EXPECT_TRUE(tagCleanupUnderlyingErrors(error).isEmpty());
    EXPECT_EQ(replace->numberOfChangesMade(), 0);
    EXPECT_EQ(textOf(files[0], PropertyID::Title), QStringLiteral("Mix 0"));
}

TEST(TagCleanupProcessorTest, ErrorKeepsUserInfoAndReplacesUnderlyingErrors) {
    const HVXError first(HVXTagErrorDomain, 7);
    const HVXError second(HVXTagErrorDomain, 8);
    const HVXError error =
        tagCleanupError(TagCleanupError::saveFailed,
                        {{QStringLiteral("Other"), 1}, {QStringLiteral("UnderlyingErrorsKey"), 5}},
                        {first, second});
    EXPECT_EQ(error.code(), 3);
    EXPECT_EQ(error.userInfo().value(QStringLiteral("Other")).toInt(), 1);
    EXPECT_EQ(tagCleanupUnderlyingErrors(error), (QList<HVXError>{first, second}));
}
