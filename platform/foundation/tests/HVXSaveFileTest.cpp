// Saves written whole or not at all, never through a link others could have planted, leaving no
// copy behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <csignal>
#include <ctime>
#include <functional>

#include "platform/foundation/HVXAccounts.h"
#include "platform/foundation/HVXSaveFile.h"
#include "platform/foundation/HVXTemporaryFile.h"
#include "platform/foundation/HVXWriterLock.h"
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

// Another user (the process runs as the superuser, the user here; files given to "nobody" are
// another user's) plants links and folders on the way to a save: each save is refused, naming the
// component and whose it is, and the user's file those plants point to is left as it was.
TEST_F(HVXSaveFileTest, AnythingAnotherUserCanChangeOnTheWayRefusesTheSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files to another user";
    const QString other = QStringLiteral("nobody");
    const auto own = [this](const QString& name, uid_t user) {
        ASSERT_EQ(::lchown(QFile::encodeName(path(name)).constData(), user, user), 0)
            << name.toStdString();
    };
    const auto makeFolder = [this](const QString& name, mode_t mode) {
        ASSERT_TRUE(QDir().mkpath(path(name)));
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), mode), 0);
    };
    const auto link = [this](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, path(name))) << name.toStdString();
    };
    const QString onTheWay = QStringLiteral(", on the way to “%1”: nothing was written.");
    const QString atTheName =
        QStringLiteral(": it was left as it is, and the file it names was not written.");
    const struct {
        const char* label;
        std::function<void()> plant;
        QString saved;
        QString reason;
    } rows[] = {
        {"the user's link into a shared folder, where the other user made the name a link",
         [&] {
             makeFolder("shared", 0777);
             link(path("secret.txt"), "shared/export.csv");
             own("shared/export.csv", 65534);
             link(path("shared/export.csv"), "export.csv");
         },
         path("export.csv"),
         QStringLiteral("“%1”, a folder of root, can be changed by other users")
                 .arg(path("shared")) +
             onTheWay.arg(path("export.csv"))},
        {"the user's link to a link of another user in a sticky folder",
         [&] {
             makeFolder("sticky", 01777);
             link(path("secret.txt"), "sticky/set.csv");
             own("sticky/set.csv", 65534);
             link(path("sticky/set.csv"), "set.csv");
         },
         path("set.csv"),
         QStringLiteral("“%1” is a symbolic link of another user (%2)")
                 .arg(path("sticky/set.csv"), other) +
             onTheWay.arg(path("set.csv"))},
        {"the collection, read as a file, swapped for another user's link before the save",
         [&] {
             link(path("secret.txt"), "rekordbox.xml");
             own("rekordbox.xml", 65534);
         },
         path("rekordbox.xml"),
         QStringLiteral("“%1” is a symbolic link of another user (%2)")
                 .arg(path("rekordbox.xml"), other) +
             atTheName},
        {"a folder on the way renamed by the other user, who put their own in its place",
         [&] {
             makeFolder("sticky", 01777);
             makeFolder("sticky/sets", 0755);
             own("sticky/sets", 65534);
             link(path("secret.txt"), "sticky/sets/set.csv");
         },
         path("sticky/sets/set.csv"),
         QStringLiteral("“%1” is a folder of another user (%2)").arg(path("sticky/sets"), other) +
             onTheWay.arg(path("sticky/sets/set.csv"))},
        {"the user's links through a folder a group of other users can write",
         [&] {
             makeFolder("group", 0775);
             ASSERT_EQ(::chown(QFile::encodeName(path("group")).constData(), uid_t(-1), 65534), 0);
             link(path("private"), "group/music");
             link(path("group/music/secret.txt"), "queue.json");
         },
         path("queue.json"),
         QStringLiteral("“%1”, a folder of root, can be changed by other users")
                 .arg(path("group")) +
             onTheWay.arg(path("queue.json"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        makeFolder("private", 0700);
        write("secret.txt", "the user's own file");
        write("private/secret.txt", "the user's own file");
        row.plant();
        const QStringList before = names();
        HVXSaveFile file(row.saved);
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.errorString().toStdString(), row.reason.toStdString());
        EXPECT_EQ(contents("secret.txt"), "the user's own file");
        EXPECT_EQ(contents("private/secret.txt"), "the user's own file");
        EXPECT_EQ(names(), before);
    }
}

namespace {

// An entry of a POSIX access control list as the kernel keeps it in its extended attribute.
struct AclEntry {
    quint16 tag;
    quint16 permissions;
    quint32 id;
};
enum : quint16 {
    kAclOwner = 0x01,
    kAclUser = 0x02,
    kAclOwningGroup = 0x04,
    kAclGroup = 0x08,
    kAclMask = 0x10,
    kAclOthers = 0x20
};

QByteArray aclAttribute(const QList<AclEntry>& entries) {
    QByteArray value(4, '\0');
    qToLittleEndian(quint32(2), value.data());
    for (const AclEntry& entry : entries) {
        QByteArray bytes(8, '\0');
        qToLittleEndian(entry.tag, bytes.data());
        qToLittleEndian(entry.permissions, bytes.data() + 2);
        qToLittleEndian(entry.id, bytes.data() + 4);
        value += bytes;
    }
    return value;
}

// A user of the account database's, not the one running the tests.
constexpr uid_t kOtherUser = 5001;
constexpr gid_t kOtherGroup = 5000;

// The folders others may change and those they may not, however the system says who may: the
// user's own link, moved by another user into the folder under the name the user saves to, leads
// to the user's private file. A save through it is refused and leaves the file as it was, unless
// no one but the user can change the folder.
class HVXSaveFileFolderWritersTest : public HVXSaveFileTest {
protected:
    struct Case {
        const char* label;
        mode_t mode;
        // The folder's access control list, none when empty.
        QList<AclEntry> acl;
        HVXAccountDatabase accounts;
        bool othersMayChange;
    };

    void TearDown() override { HVXAccounts::setSourceForTesting({}); }

    // The database in which the folder's group (the user's own) holds the user alone, its
    // other accounts and groups added.
    static HVXAccountDatabase accounts(QList<HVXAccountDatabase::Account> others,
                                       QList<HVXAccountDatabase::Group> groups) {
        HVXAccountDatabase database{{{"user", ::geteuid(), ::getegid()}}, {{::getegid(), {}}}};
        database.accounts += others;
        for (const HVXAccountDatabase::Group& group : groups) {
            if (group.group == ::getegid()) database.groups.clear();
            database.groups.append(group);
        }
        return database;
    }

    // False (the case skipped) when the file system keeps no access control lists.
    bool run(const Case& row) {
        QDir(folder()).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(path("shared")));
        write("secret.txt", "the user's own file");
        const QByteArray shared = QFile::encodeName(path("shared"));
        EXPECT_EQ(::chown(shared.constData(), ::geteuid(), ::getegid()), 0);
        EXPECT_EQ(::chmod(shared.constData(), row.mode), 0);
        if (!row.acl.isEmpty()) {
            const QByteArray acl = aclAttribute(row.acl);
            if (::setxattr(shared.constData(), "system.posix_acl_access", acl.constData(),
                           size_t(acl.size()), 0) != 0) {
                EXPECT_TRUE(errno == ENOTSUP) << std::strerror(errno);
                return false;
            }
        }
        EXPECT_TRUE(QFile::link(path("secret.txt"), path("shared/export.csv")));
        HVXAccounts::setSourceForTesting([accounts = row.accounts] { return accounts; });
        HVXSaveFile file(path("shared/export.csv"));
        const bool opened = file.open(QIODevice::WriteOnly);
        if (opened) {
            file.write("the export");
            EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
        }
        EXPECT_EQ(opened, !row.othersMayChange) << file.errorString().toStdString();
        if (row.othersMayChange) {
            EXPECT_EQ(
                file.errorString(),
                QStringLiteral("“%1”, a folder of %2, can be changed by other users, on "
                               "the way to “%3”: nothing was written.")
                    .arg(path("shared"), QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name),
                         path("shared/export.csv")));
            EXPECT_EQ(contents("secret.txt"), "the user's own file");
        } else {
            EXPECT_EQ(contents("secret.txt"), "the export");
        }
        EXPECT_EQ(QFileInfo(path("shared/export.csv")).symLinkTarget(), path("secret.txt"));
        EXPECT_EQ(names(), (QStringList{"secret.txt", "shared"}));
        return true;
    }
};

}  // namespace

TEST_F(HVXSaveFileFolderWritersTest, AGroupHoldingAnyoneElseMayChangeAFolder) {
    const HVXAccountDatabase::Account other{"guest", kOtherUser, kOtherGroup};
    const gid_t own = ::getegid();
    const Case rows[] = {
        {"the owner's private group, as a umask of 002 leaves it",
         0775,
         {},
         accounts({}, {}),
         false},
        {"a group listing another user", 0775, {}, accounts({other}, {{own, {"guest"}}}), true},
        {"a group listing no one, another user's primary group",
         0775,
         {},
         accounts({{"guest", kOtherUser, own}}, {{own, {}}}),
         true},
        {"a group listing a name no account has", 0775, {}, accounts({}, {{own, {"gone"}}}), true},
        {"a group the database does not know", 0775, {}, HVXAccountDatabase{}, true},
        {"a group of other users without write",
         0755,
         {},
         accounts({other}, {{own, {"guest"}}}),
         false},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_TRUE(run(row));
    }
}

// A name service other than the group file can add someone to the folder's group while the
// program runs, leaving no file changed: the next save asks again and is refused.
TEST_F(HVXSaveFileFolderWritersTest, AMemberAddedToTheGroupBetweenTwoSavesRefusesTheSecond) {
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 0775), 0);
    HVXAccountDatabase database = accounts({}, {});
    int asked = 0;
    HVXAccounts::setSourceForTesting([&] {
        ++asked;
        return database;
    });
    HVXSaveFile first(path("shared/export.csv"));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly)) << first.errorString().toStdString();
    first.write("the first export");
    ASSERT_TRUE(first.commit()) << first.errorString().toStdString();
    const int askedByFirst = asked;
    EXPECT_GT(askedByFirst, 0);

    database = accounts({{"guest", kOtherUser, kOtherGroup}}, {{::getegid(), {"guest"}}});
    HVXSaveFile second(path("shared/export.csv"));
    EXPECT_FALSE(second.open(QIODevice::WriteOnly));
    EXPECT_GT(asked, askedByFirst);
    EXPECT_TRUE(second.errorString().contains(QStringLiteral("can be changed by other users")))
        << second.errorString().toStdString();
    EXPECT_EQ(contents("shared/export.csv"), "the first export");
}

TEST_F(HVXSaveFileFolderWritersTest, AnAccessControlListGivingAnyoneElseWriteMayChangeAFolder) {
    const HVXAccountDatabase::Account other{"guest", kOtherUser, kOtherGroup};
    // The owner's, the owning group's (read only) and others' entries around one named entry
    // with all permissions, in the kernel's order.
    const auto acl = [](quint16 tag, quint32 id, quint16 mask) {
        QList<AclEntry> entries{{kAclOwner, 7, 0}};
        if (tag == kAclUser) entries.append({tag, 7, id});
        entries.append({kAclOwningGroup, 5, 0});
        if (tag == kAclGroup) entries.append({tag, 7, id});
        return entries + QList<AclEntry>{{kAclMask, mask, 0}, {kAclOthers, 5, 0}};
    };
    const Case rows[] = {
        {"another user given write", 0775, acl(kAclUser, kOtherUser, 7), accounts({other}, {}),
         true},
        {"another user given write the mask takes back", 0755, acl(kAclUser, kOtherUser, 5),
         accounts({other}, {}), false},
        {"a group of other users given write", 0775, acl(kAclGroup, kOtherGroup, 7),
         accounts({other}, {{kOtherGroup, {"guest"}}}), true},
        {"a group holding the user alone given write", 0775, acl(kAclGroup, kOtherGroup, 7),
         accounts({}, {{kOtherGroup, {"user"}}}), false},
        {"the user given write by name", 0775, acl(kAclUser, ::geteuid(), 7), accounts({}, {}),
         false},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.label);
        if (!run(row)) GTEST_SKIP() << "the file system keeps no access control lists";
    }
}

// In a folder others share, a file another user put at the name a save writes stays theirs: the
// save is refused naming the file and its owner, not failed by the system's refusal to replace it.
TEST_F(HVXSaveFileTest, AnotherUsersFileAtTheNameInASharedFolderIsLeftToThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files to another user";
    for (const mode_t mode : {01777, 01770}) {
        SCOPED_TRACE(mode);
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path("shared")));
        ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), mode), 0);
        write("shared/set.csv", "their file");
        ASSERT_EQ(::chown(QFile::encodeName(path("shared/set.csv")).constData(), 65534, 65534), 0);
        HVXSaveFile file(path("shared/set.csv"));
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.errorString(),
                  QStringLiteral("“%1” is a file of another user (nobody): nothing was written.")
                      .arg(path("shared/set.csv")));
        EXPECT_EQ(contents("shared/set.csv"), "their file");
        EXPECT_EQ(QDir(path("shared")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"set.csv"});
    }
}

TEST_F(HVXSaveFileTest, ALinkToNoFileOfTheUsersIsLeftAsItIs) {
    write("theirs", "a file of another user");
    QStringList targets = {path("made by the link")};
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path("theirs")).constData(), 65534, 65534), 0);
        targets << path("theirs");
    }
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_TRUE(QFile::link(target, path("export.csv")));
        HVXSaveFile file(path("export.csv"));
        EXPECT_FALSE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.errorString(),
                  QStringLiteral("“%1” is a symbolic link to no file of yours: it was left as it "
                                 "is, and the file it names was not written.")
                      .arg(path("export.csv")));
        EXPECT_EQ(QFileInfo(path("export.csv")).symLinkTarget(), target);
        ASSERT_TRUE(QFile::remove(path("export.csv")));
    }
    EXPECT_FALSE(QFileInfo::exists(path("made by the link")));
    EXPECT_EQ(contents("theirs"), "a file of another user");
}

// What happens to the path after the save opened its file cannot send the save elsewhere: it
// writes and renames in the folder it checked.
TEST_F(HVXSaveFileTest, ChangesOnTheWayAfterTheOpenCannotRedirectTheSave) {
    ASSERT_TRUE(QDir().mkpath(path("sets")));
    ASSERT_TRUE(QDir().mkpath(path("private")));
    write("private/set.csv", "the user's own file");
    write("victim", "the user's own file");
    HVXSaveFile raced(path("sets/set.csv"));
    ASSERT_TRUE(raced.open(QIODevice::WriteOnly));
    raced.write("the export");
    // A link planted at the final name is replaced; the folder renamed away and a link to another
    // folder put in its place leave the save in the folder it opened.
    ASSERT_TRUE(QFile::link(path("victim"), path("sets/set.csv")));
    ASSERT_TRUE(QDir().rename(path("sets"), path("moved")));
    ASSERT_TRUE(QFile::link(path("private"), path("sets")));
    ASSERT_TRUE(raced.commit()) << raced.errorString().toStdString();
    EXPECT_FALSE(QFileInfo(path("moved/set.csv")).isSymLink());
    EXPECT_EQ(contents("moved/set.csv"), "the export");
    EXPECT_EQ(contents("private/set.csv"), "the user's own file");
    EXPECT_EQ(contents("victim"), "the user's own file");
}

// The folder is writable by the user's own group, as a umask of 002 leaves folders: no other
// user is in that group, so the save goes on.
TEST_F(HVXSaveFileTest, TheUsersOwnLinkInTheirOwnFoldersIsWrittenThroughAndStays) {
    ASSERT_TRUE(QDir().mkpath(path("synced")));
    const QByteArray synced = QFile::encodeName(path("synced"));
    ASSERT_EQ(::chown(synced.constData(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(synced.constData(), 0775), 0);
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
    const QByteArray temporary = HVXTemporaryName(name.toUtf8(), "abcdefghijklmnop");
    EXPECT_EQ(temporary.size(), 254) << "cut before the character that would not fit";
    EXPECT_TRUE(QString::fromUtf8(temporary).startsWith(u'.' + name.left(78) + ".hvx-"));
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

// Only copies this class made and no writer holds are removed: a user's file named like a
// temporary one (by chance, or as earlier versions named theirs) stays, however old it is, and a
// reader's lock of any kind does not pass for a writer's.
TEST_F(HVXSaveFileTest, OnlyAbandonedCopiesOfOursAreRemovedBesideASave) {
    write("set.csv", "the set");
    const QStringList users = {".set.csv.original2023", ".set.csv.hvx-keep01",
                               ".set.csv.hvx-kept0123456789ab", ".set.csv.bak"};
    for (const QString& name : users) write(name, "the user's own file");
    // An hour old, as left long before the save.
    const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const QString& name : users)
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), hourAgo, 0), 0);
    // Copies marked as ours: one of a writer still at work, holding its lock, and one a reader
    // holds every lock a reader can take on.
    const auto markedCopy = [&](const QString& name, int flags) {
        const int descriptor =
            ::open(QFile::encodeName(path(name)).constData(), flags | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray unique = name.right(16).toLatin1();
        EXPECT_EQ(::fsetxattr(descriptor, "user.harmovexia.temporary", unique.constData(), 16, 0),
                  0);
        return descriptor;
    };
    const QString busyName = QStringLiteral(".set.csv.hvx-zzzzzzzzzzzzzzzz");
    const int busy = markedCopy(busyName, O_WRONLY);
    ASSERT_TRUE(HVXWriterLock::tryLock(busy));
    const int read = markedCopy(QStringLiteral(".set.csv.hvx-rrrrrrrrrrrrrrrr"), O_RDONLY);
    ASSERT_EQ(::flock(read, LOCK_EX), 0);
    struct flock readLock {};
    readLock.l_type = F_RDLCK;
    readLock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(read, F_OFD_SETLK, &readLock), 0);

    HVXSaveFile file(path("set.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("saved");
    ASSERT_TRUE(file.commit());
    QStringList expected = users;
    expected << busyName << "set.csv";
    expected.sort();
    EXPECT_EQ(names(), expected);
    for (const QString& name : users)
        EXPECT_EQ(contents(name), "the user's own file") << name.toStdString();
    ::close(busy);
    ::close(read);
}
