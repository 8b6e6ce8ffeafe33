// Saves written whole or not at all, never through a link others could have planted, leaving no
// copy behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#include "platform/foundation/HVXSaveFile.h"
#include "platform/foundation/HVXTemporaryFile.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXSaveFileTest : public HVXTemporaryFolderTest {
protected:
    QByteArray contents(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The names in the folder, hidden ones too: a save leaves no temporary file behind.
    QStringList names() const {
        return QDir(folder()).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

}  // namespace

TEST_F(HVXSaveFileTest, WritesANewFileOrReplacesOneKeepingItsPermissions) {
    HVXSaveFile fresh(path("new.csv"));
    ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
    ASSERT_EQ(fresh.write("a,b\n"), 4);
    ASSERT_TRUE(fresh.commit()) << fresh.errorString().toStdString();
    EXPECT_EQ(contents("new.csv"), "a,b\n");

    write("old.json", "old");
    ASSERT_TRUE(QFile::setPermissions(path("old.json"), QFile::ReadOwner | QFile::WriteOwner));
    HVXSaveFile replacing(path("old.json"));
    ASSERT_TRUE(replacing.open(QIODevice::WriteOnly));
    replacing.write("new");
    EXPECT_EQ(contents("old.json"), "old") << "nothing shows before the commit";
    ASSERT_TRUE(replacing.commit());
    EXPECT_EQ(contents("old.json"), "new");
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(path("old.json")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    {
        HVXSaveFile abandoned(path("old.json"));
        ASSERT_TRUE(abandoned.open(QIODevice::WriteOnly));
        abandoned.write("never committed");
    }
    EXPECT_EQ(contents("old.json"), "new");
    EXPECT_EQ(names(), (QStringList{"new.csv", "old.json"}));
}

TEST_F(HVXSaveFileTest, ALinkOthersCouldHavePlantedIsNeverWrittenThroughAndSaysWhy) {
    write("victim", "the user's own file");
    // A shared folder: any user may add or replace names in it.
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 0777), 0);
    const struct {
        const char* label;
        QString link;
        QString target;
        const char* reason;
    } rows[] = {
        {"a link to a file, in a shared folder", path("shared/export.csv"), path("victim"),
         "is a symbolic link in or to a folder other users can change"},
        {"a link to a file in a shared folder", path("export.csv"), path("shared/theirs"),
         "is a symbolic link in or to a folder other users can change"},
        {"a link to no file", path("export.csv"), path("made by the link"),
         "is a symbolic link to no file of yours"},
    };
    write("shared/theirs", "a file in the shared folder");
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared/theirs")).constData(), 0666), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(QFile::link(row.target, row.link));
        HVXSaveFile file(row.link);
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.errorString().toStdString(),
                  QStringLiteral("“%1” %2: it was left as it is, and the file it names was not "
                                 "written.")
                      .arg(row.link, QLatin1String(row.reason))
                      .toStdString());
        EXPECT_EQ(QFileInfo(row.link).symLinkTarget(), row.target);
        ASSERT_TRUE(QFile::remove(row.link));
    }
    EXPECT_EQ(contents("victim"), "the user's own file");
    EXPECT_FALSE(QFileInfo::exists(path("made by the link")));

    // A link planted after the file was opened is replaced by the save, not followed.
    HVXSaveFile raced(path("export.csv"));
    ASSERT_TRUE(raced.open(QIODevice::WriteOnly));
    raced.write("the export");
    ASSERT_TRUE(QFile::link(path("victim"), path("export.csv")));
    ASSERT_TRUE(raced.commit());
    EXPECT_FALSE(QFileInfo(path("export.csv")).isSymLink());
    EXPECT_EQ(contents("export.csv"), "the export");
    EXPECT_EQ(contents("victim"), "the user's own file");
    EXPECT_EQ(names(), (QStringList{"export.csv", "shared", "victim"}));
}

TEST_F(HVXSaveFileTest, TheUsersOwnLinkInTheirOwnFoldersIsWrittenThroughAndStays) {
    ASSERT_TRUE(QDir().mkpath(path("synced")));
    write("synced/collection.xml", "old");
    ASSERT_TRUE(QFile::link(path("synced/collection.xml"), path("collection.xml")));
    HVXSaveFile file(path("collection.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    file.write("new");
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(QFileInfo(path("collection.xml")).symLinkTarget(), path("synced/collection.xml"));
    EXPECT_EQ(contents("synced/collection.xml"), "new");
    EXPECT_EQ(QDir(path("synced")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"collection.xml"});
}

TEST_F(HVXSaveFileTest, TemporaryNamesFitWhereverTheFinalNameFits) {
    // 250 bytes: a letter and 83 three-byte characters.
    const QString name = u'a' + QString(83, QChar(0x6F22));
    ASSERT_EQ(name.toUtf8().size(), 250);
    HVXTemporaryFile::setUnnamedFilesAllowed(false);
    for (int save = 0; save < 2; ++save) {
        HVXSaveFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write("saved");
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    }
    HVXTemporaryFile::setUnnamedFilesAllowed(true);
    EXPECT_EQ(contents(name), "saved");
    EXPECT_EQ(names(), QStringList{name});
    const QByteArray temporary = HVXTemporaryName(name.toUtf8(), "abcdef");
    EXPECT_EQ(temporary.size(), 253) << "cut before the character that would not fit";
    EXPECT_TRUE(QString::fromUtf8(temporary).startsWith(u'.' + name.left(81) + ".hvx-"));
}

// A save killed before its rename (in a child process, at the worst moment each kind of temporary
// file has) leaves no copy once the next save of that name is made.
TEST_F(HVXSaveFileTest, ACopyLeftByAKilledSaveIsGoneAfterTheNextSave) {
    write("rekordbox.xml", "the collection");
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        HVXTemporaryFile::setUnnamedFilesAllowed(unnamed);
        const pid_t writer = ::fork();
        if (writer == 0) {
            HVXTemporaryFile::setBeforeRenameHook([] { ::raise(SIGKILL); });
            HVXSaveFile file(path("rekordbox.xml"));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(QByteArray(1 << 20, 'x'));
                file.commit();
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(names().size(), 2) << "the killed save's copy, named before its rename";
        EXPECT_EQ(contents("rekordbox.xml"), "the collection");

        HVXSaveFile next(path("rekordbox.xml"));
        ASSERT_TRUE(next.open(QIODevice::WriteOnly));
        next.write("the collection");
        ASSERT_TRUE(next.commit());
        EXPECT_EQ(names(), QStringList{"rekordbox.xml"});
    }
    HVXTemporaryFile::setUnnamedFilesAllowed(true);
}

TEST_F(HVXSaveFileTest, CopiesOfEarlierVersionsAndOfWritersStillAtWorkAreToldApart) {
    write("collection.nml", "the collection");
    const QStringList left = {".collection.nml.3w5e11z4b8qk", ".collection.nml.hvx-a1B2c3"};
    const QStringList kept = {".collection.nml.bak", ".collection.nml.hvx-a1B2c",
                              ".other.nml.hvx-a1B2c3"};
    for (const QString& name : left + kept) write(name, "partial");
    // A writer still at work holds its file's lock.
    const int busy = ::open(QFile::encodeName(path(".collection.nml.hvx-zzzzzz")).constData(),
                            O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);
    HVXSaveFile file(path("collection.nml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("saved");
    ASSERT_TRUE(file.commit());
    QStringList expected = kept;
    expected << ".collection.nml.hvx-zzzzzz"
             << "collection.nml";
    expected.sort();
    EXPECT_EQ(names(), expected);
    ::close(busy);
}
