/*
 * Runs the desktop entry code against real files in a temporary data home. DesktopHome points the
 * XDG variables at that folder, write() puts entries there, and entryWithExec() reads back an
 * entry that differs only in its Exec line. The tests go from finding and parsing, through file
 * types and command lines, to really starting a script and reading what it received.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/workspace/HVXDesktopEntry.h"

namespace {

// A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on. The
// file is closed when the function returns, so the text is on disk before a reader opens it.
void write(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A data home with one applications folder; XDG_DATA_DIRS points at an empty folder.
class DesktopHome {
public:
    // The variables apply to the whole process, so the home has to exist before find() is called.
    // It must also stay in scope during the test, because QTemporaryDir deletes the folder when it
    // is destroyed.
    DesktopHome() {
        QDir(m_folder.path()).mkpath(QStringLiteral("data/applications"));
        QDir(m_folder.path()).mkpath(QStringLiteral("system"));
        qputenv("XDG_DATA_HOME", m_folder.filePath(QStringLiteral("data")).toUtf8());
        // The system folder stays listed for the MIME database.
        qputenv(
            "XDG_DATA_DIRS",
            (m_folder.filePath(QStringLiteral("system")) + QStringLiteral(":/usr/share")).toUtf8());
    }
    QString entryPath(const QString& name) const {
        return m_folder.filePath(QStringLiteral("data/applications/") + name);
    }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

// Exec is written unchanged, so backslashes in it pass through both the value escapes and the
// argument splitting. The result of read() is dereferenced unchecked, which relies on the fixed
// lines making a valid application. Each call overwrites the same t.desktop.
HVXDesktopEntry entryWithExec(const DesktopHome& home, const QByteArray& exec) {
    const QString path = home.entryPath(QStringLiteral("t.desktop"));
    write(path, "[Desktop Entry]\nType=Application\nName=Fixer One\nIcon=fixer\nExec=" + exec +
                    "\nMimeType=audio/mpeg;audio/flac;\n");
    return *HVXDesktopEntry::read(path);
}

}  // namespace

TEST(HVXDesktopEntryTest, FindsTheEntryAndReadsOnlyTheMainGroup) {
    DesktopHome home;
    // The second group repeats Exec and MimeType with other values. Since the last value of a key
    // wins, reading beyond the main group would show up in the expectations below.
    write(home.entryPath(QStringLiteral("com.example.Fix.desktop")),
          "# comment\n[Desktop Entry]\nType=Application\nName=Fix\\sIt\nExec=fix %f\n"
          "MimeType=audio/mpeg;\n[Desktop Action other]\nExec=other\nMimeType=text/plain;\n");
    const auto entry = HVXDesktopEntry::find(QStringLiteral("com.example.Fix.desktop"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name(), QStringLiteral("Fix It"));
    EXPECT_EQ(entry->exec(), QStringLiteral("fix %f"));
    EXPECT_EQ(entry->mimeTypes(), QStringList{QStringLiteral("audio/mpeg")});
    EXPECT_FALSE(HVXDesktopEntry::find(QStringLiteral("missing.desktop")));
    // The path would lead to the entry just written, so only the refusal of slashes can make this
    // fail.
    EXPECT_FALSE(HVXDesktopEntry::find(QStringLiteral("../applications/com.example.Fix.desktop")));

    // Both files exist and can be read, so it is their Type or Hidden line that turns them down.
    write(home.entryPath(QStringLiteral("link.desktop")), "[Desktop Entry]\nType=Link\nURL=x\n");
    write(home.entryPath(QStringLiteral("hidden.desktop")),
          "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    EXPECT_FALSE(HVXDesktopEntry::find(QStringLiteral("link.desktop")));
    EXPECT_FALSE(HVXDesktopEntry::find(QStringLiteral("hidden.desktop")));
}

TEST(HVXDesktopEntryTest, MimeTypeDecidesWhichFilesItTakes) {
    DesktopHome home;
    const HVXDesktopEntry entry = entryWithExec(home, "/bin/true %f");
    // None of these files is created, so the type comes from the name alone. The wav row shows
    // that being some other kind of audio is not enough.
    const struct {
        const char* name;
        bool accepted;
    } rows[] = {{"song.mp3", true}, {"song.flac", true}, {"notes.txt", false}, {"song.wav", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry.canOpenFile(home.filePath(QString::fromUtf8(row.name))), row.accepted);
    }
}

TEST(HVXDesktopEntryTest, CommandLines) {
    DesktopHome home;
    // Holds blanks, both kinds of quotes and shell syntax; the path has to arrive unchanged and in
    // one piece.
    const QString file = QStringLiteral("/music/it's \"live\" $(x).mp3");
    // The exec strings are C++ literals, so their backslashes go through several layers: a\\\\b
    // here is a\\b in the file, the value escapes make it a\b, and the splitter leaves that alone
    // outside quotes.
    const struct {
        const char* exec;
        QStringList arguments;  // after the program; empty program expected when invalid
        bool valid;
    } rows[] = {
        {"/bin/true %f", {file}, true},
        {"/bin/true %U --x", {file, QStringLiteral("--x")}, true},
        {"/bin/true --file=%f", {QStringLiteral("--file=") + file}, true},
        {"/bin/true \"two words\" a\\\\b",
         {QStringLiteral("two words"), QStringLiteral("a\\b")},
         true},
        {"/bin/true \"q\\\"uote\"", {QStringLiteral("q\"uote")}, true},
        {"/bin/true %i %c %k 100%% %d",
         {QStringLiteral("--icon"), QStringLiteral("fixer"), QStringLiteral("Fixer One"),
          QStringLiteral("<entry>"), QStringLiteral("100%")},
         true},
        {"true %f", {file}, true},
        {"/bin/true %x", {}, false},
        {"/bin/true 50%", {}, false},
        {"/bin/true \"open", {}, false},
        {"", {}, false},
        {"/no/such/program %f", {}, false},
        {"%f", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.exec);
        const HVXDesktopEntry entry = entryWithExec(home, row.exec);
        QString problem;
        const auto command = entry.command(file, &problem);
        // An ASSERT, because the lines below dereference command and a wrong result must end the
        // test first.
        ASSERT_EQ(bool(command), row.valid) << problem.toStdString();
        if (!command) {
            EXPECT_FALSE(problem.isEmpty());
            EXPECT_FALSE(entry.launch(file));
            continue;
        }
        // Only the end is compared, since the row with plain true is resolved through PATH and may
        // be found in a folder other than /bin.
        EXPECT_TRUE(command->program.endsWith(QStringLiteral("/true")));
        QStringList expected = row.arguments;
        // The entry's path is known only at run time, so the row holds a marker that is replaced
        // here.
        expected.replaceInStrings(QStringLiteral("<entry>"), entry.path());
        EXPECT_EQ(command->arguments, expected);
    }
    // Without a file the file codes give nothing.
    EXPECT_EQ(entryWithExec(home, "/bin/true %f --x").command({})->arguments,
              QStringList{QStringLiteral("--x")});
}

TEST(HVXDesktopEntryTest, LaunchHandsThePathAsOneArgumentWithoutAShell) {
    DesktopHome home;
    const QString record = home.filePath(QStringLiteral("received"));
    const QString script = home.filePath(QStringLiteral("record.sh"));
    // The script writes the number of its arguments, a bar and the first argument to a file beside
    // itself, so a path split in two would show as a higher count.
    write(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.out\"\n");
    // Without the execute permission command() would refuse the script as no program to run.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script's path stands unquoted in Exec, so the temporary folder's path must not contain
    // blanks.
    const HVXDesktopEntry entry = entryWithExec(home, script.toUtf8() + " %f");
    const QString file = QStringLiteral("/music/a b;$(touch x) `y`.mp3");
    ASSERT_TRUE(entry.launch(file));
    QFile out(script + QStringLiteral(".out"));
    QString received;
    // The program runs detached, so its output has to be polled for: steps of 20 ms, up to 10
    // seconds. Waiting for the .mp3 ending keeps a file that is still empty or half written from
    // being taken as the result.
    for (int waited = 0; waited < 10000 && !received.endsWith(QStringLiteral(".mp3"));
         waited += 20) {
        QTest::qWait(20);
        if (!out.open(QIODevice::ReadOnly)) continue;
        received = QString::fromUtf8(out.readAll());
        out.close();
    }
    EXPECT_EQ(received, QStringLiteral("1|") + file);
    EXPECT_FALSE(QFile::exists(record));
}
