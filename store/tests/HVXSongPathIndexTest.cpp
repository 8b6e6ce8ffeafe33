#include <QDir>
#include <QFile>

#include "platform/foundation/HVXFileBookmark.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXSongPathIndexTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override { open(); }
    void open() {
        m_database.reset();
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    }
    QString file(const QString& name, const QByteArray& contents = "audio") {
        const QString filePath = path(name);
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile audio(filePath);
        EXPECT_TRUE(audio.open(QIODevice::WriteOnly));
        audio.write(contents);
        return filePath;
    }
    std::shared_ptr<HVXDataSong> songAt(const QString& filePath) {
        auto song = m_database->newLibrarySong();
        song->setPath(filePath);
        return song;
    }
    // The look-up's answer, and how many bookmarks it resolved.
    std::pair<std::shared_ptr<HVXDataSong>, quint64> lookUp(
        const QString& filePath, HVXManagedObjectContext* context = nullptr) {
        const quint64 before = HVXFileBookmark::resolutionCount();
        auto song = context ? m_database->songWithPath(filePath, context)
                            : m_database->songWithPath(filePath);
        return {song, HVXFileBookmark::resolutionCount() - before};
    }
    void expectAt(const QString& filePath, const std::shared_ptr<HVXDataSong>& song) {
        EXPECT_EQ(lookUp(filePath).first, song) << filePath.toStdString();
    }
    QString nameOf(int i) { return QStringLiteral("music/%1.mp3").arg(i); }

    std::shared_ptr<HVXDatabase> m_database;
};

TEST_F(HVXSongPathIndexTest, ALookUpResolvesOnlyTheSongsThatMayBeAtThePath) {
    constexpr int kSongs = 300;
    for (int i = 0; i < kSongs; ++i) songAt(file(nameOf(i)));
    ASSERT_TRUE(m_database->save());
    open();  // read back from the file

    const QString stranger = file(QStringLiteral("music/stranger.mp3"));
    const struct {
        const char* what;
        QString path;
        bool found;
        quint64 mostResolutions;
    } cases[] = {
        {"a file no song has", stranger, false, 0},
        {"no file at all", path(QStringLiteral("music/missing.mp3")), false, 0},
        {"a folder", path(QStringLiteral("music")), false, 0},
        {"a song's file", path(nameOf(123)), true, 1},
        {"the same again", path(nameOf(123)), true, 1},
        {"another song's file", path(nameOf(7)), true, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const auto [song, resolutions] = lookUp(row.path);
        EXPECT_EQ(song != nullptr, row.found);
        if (song) EXPECT_EQ(song->path(), row.path);
        EXPECT_LE(resolutions, row.mostResolutions);
    }
}

TEST_F(HVXSongPathIndexTest, ThePathIndexStaysRightThroughChangesToSongsAndFiles) {
    const QString a = file(QStringLiteral("a.mp3"));
    const QString b = file(QStringLiteral("b.mp3"));
    auto songA = songAt(a);
    auto songB = songAt(b);
    ASSERT_TRUE(m_database->save());
    expectAt(a, songA);  // the index is read from the store here; what follows is heard of

    // Added: found before and after the save that makes its ID permanent, from a child context
    // too, which sees it only once saved.
    const QString c = file(QStringLiteral("c.mp3"));
    auto songC = songAt(c);
    expectAt(c, songC);
    ASSERT_TRUE(m_database->save());
    expectAt(c, songC);
    auto child = m_database->newChildContext();
    std::shared_ptr<HVXDataSong> inChild;
    child->performAndWait([&] { inChild = lookUp(c, child.get()).first; });
    ASSERT_TRUE(inChild);
    EXPECT_EQ(inChild->objectID(), songC->objectID());

    // Renamed in its folder: found at its new name, gone from the old one.
    const QString renamed = path(QStringLiteral("a renamed.mp3"));
    ASSERT_TRUE(QFile::rename(a, renamed));
    expectAt(renamed, songA);
    expectAt(a, nullptr);

    // Moved to another folder and pointed there by the program.
    const QString moved = path(QStringLiteral("elsewhere/b.mp3"));
    QDir().mkpath(QFileInfo(moved).absolutePath());
    ASSERT_TRUE(QFile::rename(b, moved));
    expectAt(b, nullptr);
    songB->setPath(moved);
    expectAt(moved, songB);

    // Replaced at the same path by another file.
    ASSERT_TRUE(QFile::remove(c));
    file(QStringLiteral("c.mp3"), "a new recording, longer than the old one");
    expectAt(c, songC);

    // Pointed elsewhere, then undone.
    const QString other = file(QStringLiteral("other.mp3"));
    m_database->undoManager()->beginUndoGrouping();
    songC->setPath(other);
    m_database->undoManager()->endUndoGrouping();
    expectAt(other, songC);
    m_database->undoManager()->undo();
    expectAt(c, songC);
    expectAt(other, nullptr);

    // Deleted, undone, deleted for good.
    m_database->undoManager()->beginUndoGrouping();
    m_database->managedObjectContext()->deleteObject(songB);
    m_database->undoManager()->endUndoGrouping();
    m_database->managedObjectContext()->processPendingChanges();
    expectAt(moved, nullptr);
    m_database->undoManager()->undo();
    expectAt(moved, songB);
    m_database->managedObjectContext()->deleteObject(songB);
    ASSERT_TRUE(m_database->save());
    const auto [gone, resolutions] = lookUp(moved);
    EXPECT_FALSE(gone);
    EXPECT_EQ(resolutions, 0u) << "a song deleted for good is no longer a candidate";

    // Read again from the file, the store answers the same.
    const QString renamedPath = renamed;
    const HVXManagedObjectID idA = songA->objectID();
    const HVXManagedObjectID idC = songC->objectID();
    songA.reset();
    songB.reset();
    songC.reset();
    inChild.reset();
    child.reset();
    open();
    ASSERT_TRUE(m_database->songWithPath(renamedPath));
    EXPECT_EQ(m_database->songWithPath(renamedPath)->objectID(), idA);
    ASSERT_TRUE(m_database->songWithPath(c));
    EXPECT_EQ(m_database->songWithPath(c)->objectID(), idC);
    EXPECT_FALSE(m_database->songWithPath(moved));
}

TEST_F(HVXSongPathIndexTest, SongsSharingAFileAreAnsweredMostRecentlyAnalysedFirst) {
    const QString shared = file(QStringLiteral("shared.mp3"));
    auto older = songAt(shared);
    older->setAnalysisDate(QDateTime::currentDateTimeUtc().addDays(-2));
    auto newer = songAt(shared);
    newer->setAnalysisDate(QDateTime::currentDateTimeUtc().addDays(-1));
    songAt(shared);  // never analysed: answered after the others
    // Unsaved songs are searched each time; the cache keeps only saved ones.
    expectAt(shared, newer);
    newer->setAnalysisDate(QDateTime::currentDateTimeUtc().addDays(-3));
    expectAt(shared, older);
}

}  // namespace
