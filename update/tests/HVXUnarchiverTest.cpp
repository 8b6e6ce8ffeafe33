/*
 * Runs the unarchiver over tar.gz archives built in memory and checks which are unpacked and which
 * are refused. Each test hands its entries to tarGz and the bytes to the fixture's unpack, which
 * writes them to a file and unpacks that into the folder "out" beside it. The first test holds
 * what must work, above all links that stay inside; the others hold what must be refused and with
 * which error. A test that unpacks more than once removes "out" in between.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "HVXUpdateTestSupport.h"
#include "tests/support/HVXTestSupport.h"
#include "update/framework/HVXUnarchiver.h"
#include "update/framework/HVXUpdaterErrors.h"

using namespace HVXUpdateTest;

namespace {

class HVXUnarchiverTest : public HVXTemporaryFolderTest {
protected:
    // Unpacks the archive of entries into a fresh folder "out".
    bool unpack(const QByteArray& archiveData, HVXError* error, qint64 maxEntries = 0,
                qint64 maxBytes = 0) {
        QFile archive(path(QStringLiteral("archive.tar.gz")));
        if (!archive.open(QIODevice::WriteOnly) || archive.write(archiveData) != archiveData.size())
            return false;
        // The unarchiver opens the archive by name, so the buffered bytes must reach the disk
        // first.
        archive.close();
        // The result is ignored: an "out" left from an earlier call stays with its contents, so
        // callers that unpack again remove it first.
        QDir(folder()).mkdir(QStringLiteral("out"));
        HVXUnarchiver unarchiver(archive.fileName(), path(QStringLiteral("out")));
        // Zero means "not given" here and keeps the unarchiver's own limit.
        if (maxEntries) unarchiver.setMaxEntries(maxEntries);
        if (maxBytes) unarchiver.setMaxExpandedBytes(maxBytes);
        return unarchiver.unpack(error);
    }
};

}  // namespace

TEST_F(HVXUnarchiverTest, UnpacksFilesFoldersAndLinksInside) {
    HVXError error;
    // Links may lead through other links while they stay inside.
    QList<Entry> more = {{"./share/./x", Entry::File, "x"},
                         {"l1", Entry::Symlink, "."},
                         {"share/up", Entry::Symlink, ".."},
                         {"share/chained", Entry::Symlink, "up/l1/share/../share/new.txt"},
                         {"past", Entry::Symlink, "later/../share/new.txt"},
                         {"later/file", Entry::File, "x"}};
    // A chain longer than the system follows, each link made after the one it names.
    more.append({"c50", Entry::Symlink, "share/new.txt"});
    // Makes c49 -> c50 down to c0 -> c1, so c0 stands 51 links away from share/new.txt.
    for (int link = 49; link >= 0; --link)
        more.append(
            {"c" + QByteArray::number(link), Entry::Symlink, "c" + QByteArray::number(link + 1)});
    ASSERT_TRUE(unpack(tarGz(newProgramEntries() + more), &error))
        << error.localizedDescription().toStdString();
    const QFileInfo program(path(QStringLiteral("out/bin/harmovexia")));
    EXPECT_TRUE(program.isExecutable());
    // symLinkTarget gives an absolute path, although the archive stores the plain "new.txt".
    EXPECT_EQ(QFileInfo(path(QStringLiteral("out/share/current"))).symLinkTarget(),
              path(QStringLiteral("out/share/new.txt")));
    QFile linked(path(QStringLiteral("out/share/current")));
    ASSERT_TRUE(linked.open(QIODevice::ReadOnly));
    EXPECT_EQ(linked.readAll(), "new data");
    // From c20 it takes 31 links to reach the file, which Linux still follows with its limit of
    // 40; c0 could not be opened this way.
    for (const char* name : {"out/share/chained", "out/past", "out/c20"}) {
        QFile chained(path(QString::fromLatin1(name)));
        ASSERT_TRUE(chained.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(chained.readAll(), "new data");
    }
}

TEST_F(HVXUnarchiverTest, ARefusedLinkIsRefusedForItsOwnReason) {
    // The same chain as above, but ending at the folder itself, so that "c0/.." would lie above
    // "out" if it could be followed to its end.
    QList<Entry> longChain = {{"c50", Entry::Symlink, "."}};
    for (int link = 49; link >= 0; --link)
        longChain.append(
            {"c" + QByteArray::number(link), Entry::Symlink, "c" + QByteArray::number(link + 1)});
    const struct {
        const char* name;
        QList<Entry> entries;
        QString reason;
    } cases[] = {
        {"leading outside", {{"share/l", Entry::Symlink, "../../x"}}, "leading outside"},
        {"a name an earlier link passed as a folder",
         {{"esc", Entry::Symlink, "later/.."}, {"later", Entry::Symlink, "."}},
         "passes a folder"},
        {"up from the end of a chain too long to follow",
         longChain + QList<Entry>{{"esc", Entry::Symlink, "c0/.."}},
         "more links than can be followed"},
    };
    // The reason matters because several rules could refuse these entries. In the second row
    // "later/.." stays inside while "later" is a plain folder, and points above "out" once "later"
    // becomes a link to ".".
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QDir(path(QStringLiteral("out"))).removeRecursively();
        HVXError error;
        EXPECT_FALSE(unpack(tarGz(row.entries), &error));
        EXPECT_TRUE(error.localizedDescription().contains(row.reason))
            << error.localizedDescription().toStdString();
    }
}

TEST_F(HVXUnarchiverTest, RefusesEntriesThatReachOutside) {
    struct Case {
        const char* name;
        QList<Entry> entries;
        qint64 maxEntries = 0;
        qint64 maxBytes = 0;
    };
    // Links are resolved from the folder that holds them: share/l2 leads to share/up and so to
    // "out", which puts "l2/../x" beside "out". The size row compresses 300000 zeros into far less
    // than its cap of 100000, so the cap has to count expanded bytes.
    const QList<Case> cases = {
        {"parent folder", {{"../x", Entry::File, "evil"}}},
        {"parent inside the path", {{"bin/../../x", Entry::File, "evil"}}},
        {"absolute path", {{"/etc/x", Entry::File, "evil"}}},
        {"link leading outside", {{"share/l", Entry::Symlink, "../../x"}}},
        {"absolute link", {{"l", Entry::Symlink, "/etc"}}},
        {"path through a link", {{"l", Entry::Symlink, "share"}, {"l/x", Entry::File, "x"}}},
        {"a chain of links leading outside",
         {{"l1", Entry::Symlink, "."}, {"esc", Entry::Symlink, "l1/.."}}},
        {"a deeper chain leading outside",
         {{"share/up", Entry::Symlink, ".."},
          {"share/l2", Entry::Symlink, "up"},
          {"share/esc", Entry::Symlink, "l2/../x"}}},
        {"a link through a name extracted later",
         {{"esc", Entry::Symlink, "later/.."}, {"later", Entry::Symlink, "."}}},
        {"hard link", {{"a", Entry::File, "a"}, {"b", Entry::Hardlink, "a"}}},
        {"device node", {{"dev", Entry::CharacterDevice}}},
        {"the same file twice", {{"a", Entry::File, "1"}, {"a", Entry::File, "2"}}},
        {"past the size cap", {{"zeros", Entry::File, QByteArray(300000, '\0')}}, 0, 100000},
        {"too many entries", {{"a", Entry::File}, {"b", Entry::File}, {"c", Entry::File}}, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QDir(path(QStringLiteral("out"))).removeRecursively();
        HVXError error;
        EXPECT_FALSE(unpack(tarGz(row.entries), &error, row.maxEntries, row.maxBytes));
        EXPECT_EQ(error.domain(), HVXUpdaterErrorDomain);
        EXPECT_EQ(error.code(), HVXUnarchivingError);
        // Both "../x" and "bin/../../x" would land here, next to "out".
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x"))));
    }
}

TEST_F(HVXUnarchiverTest, RefusesArchivesOverTheDefaultEntryCountAndNonArchives) {
    QList<Entry> many;
    // Empty files keep the archive small, so that their number is what gets it refused.
    for (int i = 0; i < 100000; ++i) many.append({"f" + QByteArray::number(i), Entry::File});
    HVXError error;
    EXPECT_FALSE(unpack(tarGz(many), &error));
    EXPECT_EQ(error.code(), HVXUnarchivingError);
    // Unpacking all entries would leave at least 100000 names, so the refusal must come before the
    // last one is written.
    EXPECT_LT(QDir(path(QStringLiteral("out"))).count(), 100000u);

    QDir(path(QStringLiteral("out"))).removeRecursively();
    EXPECT_FALSE(unpack("plain text, no archive", &error));
    EXPECT_EQ(error.code(), HVXUnarchivingError);
}
