/*
 * Checks, on a store file in a temporary folder, that threads asking an object for the same
 * attachment share one, and that dates keep their milliseconds through a save. The second test
 * writes in one context and reads in another over the same path.
 */
#include <QDateTime>
#include <atomic>
#include <thread>
#include <vector>

#include "HVXTestModel.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using Context = HVXManagedObjectContext;

class HVXManagedObjectAttachmentTest : public HVXTemporaryFolderTest {
protected:
    std::shared_ptr<HVXSQLiteStore> openStore() {
        return HVXSQLiteStore::open(path(QStringLiteral("store.hvxdb")), HVXMakeTestModel(),
                                    nullptr);
    }
};

TEST_F(HVXManagedObjectAttachmentTest, ConcurrentFirstCallsShareOneAttachmentUntilReplaced) {
    Context context(Context::ConcurrencyType::Confinement, openStore());
    const auto song = context.insertNewObject(QStringLiteral("Song"));
    const QString key = QStringLiteral("cache");
    EXPECT_FALSE(song->attachment(key));

    std::atomic<int> made{0};
    std::vector<std::shared_ptr<int>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value, since the loop changes it while threads run. Each thread
        // writes its own element of a vector already at full size, so the writes need no lock.
        threads.emplace_back([&, i] {
            seen[i] = song->attachment<int>(key, [&] {
                ++made;
                return std::make_shared<int>(7);
            });
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(made.load(), 1);
    // Compares the pointers, so all eight callers must hold the same int and not just an equal
    // one.
    for (const auto& value : seen) EXPECT_EQ(value, seen.front());

    auto replacement = std::make_shared<int>(8);
    song->setAttachment(key, replacement);
    EXPECT_EQ(song->attachment(key), replacement);
    song->setAttachment(key, nullptr);
    EXPECT_FALSE(song->attachment(key));
    EXPECT_TRUE(song->value(QStringLiteral("name")).isNull()) << "attachments are not attributes";
}

TEST_F(HVXManagedObjectAttachmentTest, DatesComeBackToTheMillisecond) {
    // Cut to whole seconds, 1765711111999 would come back as 1765711111000 and fail.
    const QList<qint64> milliseconds = {1702000000123, 1765711111999, 1000, 1702000000001};
    {
        Context context(Context::ConcurrencyType::Confinement, openStore());
        for (qint64 ms : milliseconds) {
            const auto song = context.insertNewObject(QStringLiteral("Song"));
            song->setValue(QStringLiteral("analysisDate"),
                           QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
            // The rating holds the date's place in the list, 2 for the date of 1000 ms, so each
            // song finds its expected date whatever order the fetch gives.
            song->setValue(QStringLiteral("rating"), int(milliseconds.indexOf(ms)));
        }
        ASSERT_TRUE(context.save());
    }
    Context context(Context::ConcurrencyType::Confinement, openStore());
    const auto songs = context.executeFetch({QStringLiteral("Song"), {}, {}, 0});
    ASSERT_TRUE(songs);
    ASSERT_EQ(songs->size(), milliseconds.size());
    for (const auto& song : *songs) {
        const qint64 expected = milliseconds.at(song->value(QStringLiteral("rating")).toInt());
        SCOPED_TRACE(expected);
        EXPECT_EQ(song->value(QStringLiteral("analysisDate")).toDateTime().toMSecsSinceEpoch(),
                  expected);
    }
}

}  // namespace
