/*
 * Checks how the manager finds theme folders, picks the current theme and announces a change. The
 * tests lay out folders on disk, build a manager over them and register a change counter before
 * the call under test, so that a notification posted during the call is heard. The shared manager
 * can be made only once in a process, so its checks run in a child process whose exit code carries
 * the result back.
 */
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "HVXThemeTestSupport.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXResources.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Counts HVXThemeChangedNotification and remembers the last sender.
class HVXThemeChangeCounter {
public:
    HVXThemeChangeCounter()
        : m_token(HVXNotificationCenter::defaultCenter().addObserver(
              HVXThemeChangedNotification, nullptr, [this](const HVXNotification& notification) {
                  ++m_count;
                  m_sender = notification.object();
              })) {}
    int count() const { return m_count; }
    QObject* sender() const { return m_sender; }

private:
    int m_count = 0;
    QObject* m_sender = nullptr;
    // Declared last on purpose: the count and sender are initialised before the callback can run,
    // and the token is destroyed before them. The callback holds this, so a counter must stay
    // where it was made.
    HVXNotificationObserver m_token;
};

using HVXThemeManagerTest = HVXTemporaryFolderTest;

}  // namespace

// Of the five entries only a and b qualify: the others have an upper-case extension, another
// extension, or are a plain file. b is written before a, so the expected order cannot come from
// creation order.
TEST_F(HVXThemeManagerTest, ReadThemesTakesThemeFoldersInNameOrderAndTheLastIsCurrent) {
    const QString resources = path(QStringLiteral("Themes"));
    HVXWriteThemeFolder(resources + QStringLiteral("/b.hvxtheme"), {});
    HVXWriteThemeFolder(resources + QStringLiteral("/a.hvxtheme"), {});
    HVXWriteThemeFolder(resources + QStringLiteral("/C.HVXTHEME"), {});
    HVXWriteThemeFolder(resources + QStringLiteral("/d.theme"), {});
    QFile file(resources + QStringLiteral("/c.hvxtheme"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    HVXThemeManager manager(resources);
    HVXThemeChangeCounter changes;
    manager.readThemes();
    ASSERT_EQ(manager.themes().size(), 2);
    EXPECT_EQ(manager.themes()[0]->path(), resources + QStringLiteral("/a.hvxtheme"));
    EXPECT_EQ(manager.themes()[1]->path(), resources + QStringLiteral("/b.hvxtheme"));
    EXPECT_EQ(manager.currentTheme(), manager.themes()[1]);
    // Two themes were read, but only the final choice of the current one is announced.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.sender(), &manager);
}

TEST_F(HVXThemeManagerTest, NoThemesMeansNoCurrentThemeAndNoNotification) {
    QFile plainFile(path(QStringLiteral("file")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    const QString unreadable = HVXWriteThemeFolder(path(QStringLiteral("locked")), {});
    HVXWriteThemeFolder(unreadable + QStringLiteral("/x.hvxtheme"), {});
    // Read permission is taken away only after x.hvxtheme has been made inside, as the folder
    // could not be entered afterwards.
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    const struct {
        const char* name;
        QString resources;
        bool logged;
    } rows[] = {{"empty folder", folder(), false},
                {"missing folder", path(QStringLiteral("missing")), true},
                {"a file", plainFile.fileName(), true},
                {"unreadable folder", unreadable, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Root can list a folder whatever its permission bits say, so there the manager would find
        // x.hvxtheme and the row's expectations would not hold.
        if (row.resources == unreadable && QDir(unreadable).isReadable()) continue;  // root
        HVXThemeManager manager(row.resources);
        HVXThemeChangeCounter changes;
        HVXCapturedLog log;
        manager.readThemes();
        EXPECT_TRUE(manager.themes().isEmpty());
        EXPECT_EQ(manager.currentTheme(), nullptr);
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(log.text().count(u'\n'), row.logged ? 1 : 0) << log.text().toStdString();
    }
}

TEST_F(HVXThemeManagerTest, SetCurrentThemePostsOnlyForAnotherObject) {
    const QString themePath = HVXWriteThemeFolder(path(QStringLiteral("x.hvxtheme")), {});
    HVXThemeManager manager(folder());
    HVXThemeChangeCounter changes;
    const auto theme = HVXTheme::themeAtPath(themePath);
    manager.setCurrentTheme(theme);
    manager.setCurrentTheme(theme);
    EXPECT_EQ(changes.count(), 1) << "the same object again posts nothing";
    manager.setCurrentTheme(HVXTheme::themeAtPath(themePath));
    EXPECT_EQ(changes.count(), 2) << "opening the same folder again makes a new theme";
    EXPECT_TRUE(manager.themes().isEmpty()) << "an opened theme does not join the list";
    // Going from a theme to none is a change as well, which takes the count from 2 to 3.
    manager.setCurrentTheme(nullptr);
    EXPECT_EQ(changes.count(), 3);
}

// The shared manager is made once per process, so this runs in a process of its own: a test
// before it in the same run may have made it already.
static void expectTheSharedManagerReadsItsResourcesOnFirstUse() {
    // The test's own resources folder, so the shared manager never looks beside the program or
    // in the home folder.
    const QString resources = HVXTestHome() + QStringLiteral("/resources");
    // Must come before the first sharedManager() call, because that call reads the resources. The
    // observer below is registered ahead of it for the same reason: the notification is posted
    // during the call.
    qputenv(HVXResources::kFolderVariable, resources.toUtf8());
    HVXWriteThemeFolder(
        resources + QStringLiteral("/only.hvxtheme"),
        HVXThemePropertyList(QStringLiteral("<key>name</key><string>Only</string>")));
    QString seenName;
    HVXNotificationObserver token = HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr, [&](const HVXNotification&) {
            // Runs while the outer sharedManager() call has not yet returned, so the manager must
            // already be reachable. Reading the themes inside the initialiser of a function's
            // static variable would make this second entry undefined behaviour.
            const auto& current = HVXThemeManager::sharedManager().currentTheme();
            seenName = current ? current->name() : QString();
        });
    HVXThemeManager& shared = HVXThemeManager::sharedManager();
    EXPECT_EQ(seenName, QStringLiteral("Only"));
    EXPECT_EQ(&HVXThemeManager::sharedManager(), &shared);
    ASSERT_EQ(shared.themes().size(), 1);
    EXPECT_EQ(shared.currentTheme()->name(), QStringLiteral("Only"));
}

TEST(HVXThemeManagerShared, ReadsTheResourcesFolderOnceAndMayBeAskedFromItsNotification) {
    // In this style the child starts the test program afresh and runs just this test, so no
    // earlier test can have made the shared manager.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child are not recorded in the parent, so they are turned into
    // exit code 1, which the parent then reports.
    EXPECT_EXIT(
        {
            expectTheSharedManagerReadsItsResourcesOnFirstUse();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
