// Saves racing other writers: a save replaces the file only while it is still the file it read,
// so neither a second save's edit nor another program's change is lost, in every format; and a
// save never follows another user's link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <latch>
#include <thread>

#include "HVXTagTestFixtures.h"
#include "platform/foundation/HVXError.h"
#include "tags/HVXTag.h"

namespace {

struct Format {
    const char* fileName;
    HVXFixtureFormat format;
};

const Format kFormats[] = {
    {"song.mp3", HVXFixtureFormat::Mp3Cbr},  {"song.wav", HVXFixtureFormat::Wav16},
    {"song.aiff", HVXFixtureFormat::Aiff16}, {"song.flac", HVXFixtureFormat::Flac16},
    {"song.m4a", HVXFixtureFormat::M4aAac},
};

class HVXTagConcurrentSavesTest : public HVXTemporaryFolderTest {
protected:
    // A fresh file of the format, at its name in the test's folder.
    QString fresh(const Format& format) {
        const QString song = path(QString::fromLatin1(format.fileName));
        HVXTestWriteFile(
            song, HVXTestAudioFile(format.format, QStringLiteral("fixture-") + format.fileName));
        return song;
    }
    static QString titleOf(const QString& song) {
        const auto tag = HVXTag::tagAtPath(song, true);
        return tag ? tag->title() : QStringLiteral("(unreadable)");
    }
    static QString refusal(const QString& song, const QString& reason) {
        return QStringLiteral("The tag of “%1” was not saved: %2.")
            .arg(QFileInfo(song).fileName(), reason);
    }
};

}  // namespace

TEST_F(HVXTagConcurrentSavesTest, AFileChangedAfterItsReadIsLeftWithTheChange) {
    const struct {
        const char* label;
        std::function<void(const QString&)> change;
        const char* reason;
    } changes[] = {
        {"saved by a second tag",
         [](const QString& song) {
             const auto other = HVXTag::tagAtPath(song);
             ASSERT_TRUE(other);
             other->setTitle(QStringLiteral("Theirs"));
             HVXError error;
             ASSERT_TRUE(other->save(&error)) << error.localizedDescription().toStdString();
         },
         "the file was replaced after it was read"},
        {"written in place by another program",
         [](const QString& song) {
             QFile file(song);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         },
         "another program changed the file after it was read"},
        {"removed", [](const QString& song) { ASSERT_TRUE(QFile::remove(song)); },
         "the file was removed or renamed after it was read"},
    };
    for (const Format& format : kFormats) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(format.fileName) + ": " + change.label);
            const QString song = fresh(format);
            const auto tag = HVXTag::tagAtPath(song);
            ASSERT_TRUE(tag);
            tag->setTitle(QStringLiteral("Ours"));
            change.change(song);
            const QByteArray changed = QFileInfo::exists(song) ? HVXTestReadFile(song) : "";
            HVXError error;
            EXPECT_FALSE(tag->save(&error));
            EXPECT_EQ(error.localizedDescription().toStdString(),
                      refusal(song, QString::fromLatin1(change.reason)).toStdString());
            EXPECT_TRUE((QFileInfo::exists(song) ? HVXTestReadFile(song) : "") == changed)
                << "the other change is kept";
            EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(),
                      QFileInfo::exists(song) ? 1 : 0)
                << "no copy left";
            QFile::remove(song);
        }
    }
}

// Two saves of one file started together, each from its own read: one is saved, the other is
// refused, and the file holds the saved edit.
TEST_F(HVXTagConcurrentSavesTest, OfTwoSavesAtOnceOneIsRefusedAndNoEditIsLost) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.fileName);
        const QString song = fresh(format);
        for (int round = 0; round < 15; ++round) {
            const QString titles[2] = {QStringLiteral("First %1").arg(round),
                                       QStringLiteral("Second %1").arg(round)};
            std::shared_ptr<HVXTag> tags[2] = {HVXTag::tagAtPath(song), HVXTag::tagAtPath(song)};
            ASSERT_TRUE(tags[0] && tags[1]);
            bool saved[2] = {};
            std::latch start(2);
            const auto save = [&](int which) {
                tags[which]->setTitle(titles[which]);
                start.arrive_and_wait();
                HVXError error;
                saved[which] = tags[which]->save(&error);
            };
            std::thread first(save, 0);
            std::thread second(save, 1);
            first.join();
            second.join();
            ASSERT_NE(saved[0], saved[1]) << "round " << round;
            EXPECT_EQ(titleOf(song).toStdString(), titles[saved[0] ? 0 : 1].toStdString())
                << "round " << round;
        }
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QFile::remove(song);
    }
}

// A link another user put in a shared folder, naming the user's file, is read but never saved
// through; the reason names the link and its owner.
TEST_F(HVXTagConcurrentSavesTest, ATagSaveNeverFollowsAnotherUsersLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a link to another user";
    const QString song = fresh(kFormats[1]);
    const QByteArray before = HVXTestReadFile(song);
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 01777), 0);
    const QString link = path("shared/track.wav");
    ASSERT_TRUE(QFile::link(song, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    const auto tag = HVXTag::tagAtPath(link);
    ASSERT_TRUE(tag);
    tag->setTitle(QStringLiteral("Retitled"));
    HVXError error;
    EXPECT_FALSE(tag->save(&error));
    EXPECT_EQ(error.localizedDescription().toStdString(),
              refusal(link, QStringLiteral("“%1” is a symbolic link of another user (nobody): it "
                                           "was left as it is, and the file it names was not "
                                           "written")
                                .arg(link))
                  .toStdString());
    EXPECT_EQ(HVXTestReadFile(song), before);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}
