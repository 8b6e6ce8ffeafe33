// Saves written whole or not at all, never through a symbolic link at the final name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/foundation/HVXSaveFile.h"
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

TEST_F(HVXSaveFileTest, ALinkAtTheFinalNameIsNeverWrittenThrough) {
    write("victim", "the user's own file");
    const struct {
        const char* label;
        QString target;
    } rows[] = {
        {"a link to a file", path("victim")},
        {"a link to no file", path("made by the link")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(QFile::link(row.target, path("export.csv")));
        HVXSaveFile file(path("export.csv"));
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.errorString().contains("symbolic link"))
            << file.errorString().toStdString();
        EXPECT_EQ(QFileInfo(path("export.csv")).symLinkTarget(), row.target);
        ASSERT_TRUE(QFile::remove(path("export.csv")));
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
    EXPECT_EQ(names(), (QStringList{"export.csv", "victim"}));
}
