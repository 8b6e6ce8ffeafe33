// The song information panel driven as a user would: previews while keys and tempo change, the
// write on confirm, stepping through the list, and failures that keep the panel on the song.
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <atomic>
#include <future>

#include "HVXSongEditorTestSupport.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"
#include "tests/support/HVXProbedTags.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTextContrast.h"

namespace {

// These tests open the song information panel on tagged files in a test folder, type, choose and
// click in it, and then check the song, the file on the disk and the error shown. In the usual
// path song() makes a file with its song, list() puts it in the list, and whileOpen() runs the
// steps while the panel is up; checks placed after it see what confirming left behind. Preferences
// set through set() decide how names and tags are previewed. The tag opener is shared by all tag
// items, so a test that replaces it has to put the default back.
QPoint upperHalf(const QWidget& widget) { return {widget.width() / 2, widget.height() / 4}; }

}  // namespace

TEST_F(HVXSongEditorTest, ChoosingKeysPreviewsNameAndTitleAndConfirmWritesThem) {
    const auto mp3 = song(QStringLiteral("Song - 8A - 128.mp3"));
    const auto flac = song(QStringLiteral("Other - 8A - 128.flac"), HVXFixtureFormat::Flac16);
    const auto m4a = song(QStringLiteral("Third - 8A - 128.m4a"), HVXFixtureFormat::M4aAac);
    list({mp3, flac, m4a});
    QString previewedTitle;
    whileOpen([&](HVXSongInfoPanel& panel) {
        EXPECT_EQ(panel.firstKeyPopUp->currentText(), "8A");
        EXPECT_EQ(panel.secondKeyPopUp->currentIndex(), 0);
        EXPECT_EQ(panel.secondKeyPopUp->currentText(), "None") << "no second key";
        // The 24 keys fill entries 2 to 25, from "1A" to "12B", so two other entries come before
        // them.
        EXPECT_EQ(panel.firstKeyPopUp->itemText(2), "1A");
        EXPECT_EQ(panel.firstKeyPopUp->itemText(25), "12B");
        // The song's tempo is 127.6 and the field shows it rounded. The check after confirming
        // expects 127.6 still, so the rounded text must not be written back when nobody edited it.
        EXPECT_EQ(panel.tempoField->text(), "128");
        EXPECT_EQ(panel.songField->text(), "Song");
        choose(*panel.firstKeyPopUp, QStringLiteral("9A"));
        // The new key takes the place of the old one in the name; it is not added beside it.
        EXPECT_EQ(panel.nameField->text(), "Song - 9A - 128.mp3");
        EXPECT_TRUE(panel.songField->text().endsWith(QStringLiteral("9A - Energy 7")))
            << panel.songField->text().toStdString();
        choose(*panel.secondKeyPopUp, QStringLiteral("10A"));
        EXPECT_EQ(panel.nameField->text(), "Song - 9A or 10A - 128.mp3");
        // Kept outside the lambda so that the title read from the file afterwards can be compared
        // with exactly what the panel promised.
        previewedTitle = panel.songField->text();
        EXPECT_EQ(previewedTitle, "Song - 9A/10A - Energy 7");
        HVXSaveScreenshot(panel, QStringLiteral("song-info-panel-light"));
        setLook(true);
        // Lets the panel handle the events that the change of look queued before it is captured.
        QCoreApplication::processEvents();
        HVXSaveScreenshot(panel, QStringLiteral("song-info-panel-dark"));
        setLook(false);
        press(panel.confirmButton);
        EXPECT_FALSE(m_editor->isEditing());
    });
    const QString renamed = path(QStringLiteral("Song - 9A or 10A - 128.mp3"));
    EXPECT_EQ(mp3->path(), renamed);
    EXPECT_TRUE(QFile::exists(renamed));
    // The companion file is named after the whole song file name plus ".asd", so it has to move
    // together with the song; the old pair must both be gone.
    EXPECT_TRUE(QFile::exists(renamed + QStringLiteral(".asd")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Song - 8A - 128.mp3"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Song - 8A - 128.mp3.asd"))));
    // The song keeps the first key alone, though the name and title show both.
    EXPECT_EQ(mp3->key(), "9A");
    EXPECT_FLOAT_EQ(mp3->tempo(), 127.6f);
    EXPECT_EQ(title(renamed), previewedTitle);
}

TEST_F(HVXSongEditorTest, PreviewsFollowKeysAndTempoAsTheSettingsSay) {
    const auto made = song(QStringLiteral("Song - 8A - 128.mp3"));
    list({made});
    whileOpen([&](HVXSongInfoPanel& panel) {
        // "All" is not a key that can be shown, and the preview then drops the tempo as well:
        // "Song - 8A - 128.mp3" becomes "Song.mp3".
        choose(*panel.firstKeyPopUp, QStringLiteral("All"));
        EXPECT_EQ(panel.nameField->text(), "Song.mp3");
        EXPECT_EQ(panel.songField->text(), "Song");
        // With the tempo emptied, the name leaves out the tempo and its separator. Leaving the
        // field then turns the empty text into "0".
        retype(*panel.tempoField, QString());
        choose(*panel.firstKeyPopUp, QStringLiteral("9A"));
        EXPECT_EQ(panel.nameField->text(), "Song - 9A.mp3");
        QTest::keyClick(panel.tempoField, Qt::Key_Tab);
        EXPECT_EQ(panel.tempoField->text(), "0");
    });
    set(HVXFileRenamingFormatKey, 4);
    whileOpen([&](HVXSongInfoPanel& panel) {
        // Under option 4 typing a tempo leaves the file's present name in place, and the stepper
        // click below is what rebuilds it in the new layout. Under option 1, further down, typing
        // alone is enough.
        retype(*panel.tempoField, QStringLiteral("130"));
        EXPECT_EQ(panel.nameField->text(), "Song - 8A - 128.mp3");
        // The click lands a quarter of the way down, on the half that steps up. It counts from the
        // typed 130, not from the stored 127.6, and so reaches 131.
        QTest::mouseClick(panel.tempoStepper, Qt::LeftButton, {}, upperHalf(*panel.tempoStepper));
        EXPECT_EQ(panel.tempoField->text(), "131");
        EXPECT_EQ(panel.nameField->text(), "131 - 8A - Song.mp3");
    });
    set(HVXFileRenamingFormatKey, 1);
    whileOpen([&](HVXSongInfoPanel& panel) {
        retype(*panel.tempoField, QStringLiteral("126"));
        EXPECT_EQ(panel.nameField->text(), "Song - 8A - 126.mp3");
    });
    set(HVXID3TagOptionKey, 3);
    whileOpen([&](HVXSongInfoPanel& panel) {
        // Under option 3 the comment is nothing but the tag value. "All" leaves no value, so even
        // a comment that was just put in is emptied.
        panel.commentsField->setText(QStringLiteral("Old comment"));
        choose(*panel.firstKeyPopUp, QStringLiteral("All"));
        EXPECT_EQ(panel.commentsField->text(), "");
    });
}

TEST_F(HVXSongEditorTest, WritesOnlyWhatWasChanged) {
    // "Xyz" is not a key the pop-up offers, so it survives only if confirming leaves a key alone
    // that nobody chose. Each row edits at most one thing and lists what everything must be
    // afterwards; choosing "All" is an edit too and is stored as "0".
    const struct {
        const char* name;
        const char* storedKey;
        std::function<void(HVXSongInfoPanel&)> edit;
        const char* key;
        float tempo;
        const char* file;
        const char* title;
        const char* comment;
    } rows[] = {
        {"untouched key kept", "Xyz", [](HVXSongInfoPanel&) {}, "Xyz", 127.6f, "Song.mp3", "Song",
         ""},
        {"All stores 0", "8A",
         [](HVXSongInfoPanel& panel) { choose(*panel.firstKeyPopUp, QStringLiteral("All")); }, "0",
         127.6f, "Song.mp3", "Song", ""},
        {"typed tempo", "Xyz",
         [](HVXSongInfoPanel& panel) { retype(*panel.tempoField, QStringLiteral("130")); }, "Xyz",
         130.0f, "Song.mp3", "Song", ""},
        {"name without extension", "Xyz",
         [](HVXSongInfoPanel& panel) { retype(*panel.nameField, QStringLiteral("Renamed")); },
         "Xyz", 127.6f, "Renamed.mp3", "Song", ""},
        {"comment only", "Xyz",
         [](HVXSongInfoPanel& panel) { retype(*panel.commentsField, QStringLiteral("Peak")); },
         "Xyz", 127.6f, "Song.mp3", "Song", "Peak"},
    };
    set(HVXAutomaticallyRenameFilesKey, false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto made = song(QStringLiteral("Song.mp3"));
        made->setKey(QString::fromUtf8(row.storedKey));
        list({made});
        whileOpen([&](HVXSongInfoPanel& panel) {
            row.edit(panel);
            press(panel.confirmButton);
            EXPECT_FALSE(m_editor->isEditing()) << m_editor->errorMessage().toStdString();
        });
        EXPECT_EQ(made->key(), row.key);
        EXPECT_FLOAT_EQ(made->tempo(), row.tempo);
        EXPECT_EQ(made->path(), path(QString::fromUtf8(row.file)));
        // Reads the tag from the disk again, so these checks do not depend on what the song object
        // remembers.
        const auto tag = HVXTag::tagAtPath(made->path(), true);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->title(), row.title);
        EXPECT_EQ(tag->artist(), "Artist");
        EXPECT_EQ(tag->comment(), row.comment);
        // Every row starts from "Song.mp3", so the file and its companion are removed under
        // whatever name the row left them.
        QFile::remove(made->path());
        QFile::remove(made->path() + QStringLiteral(".asd"));
    }
}

TEST_F(HVXSongEditorTest, AFailedWriteKeepsThePanelAndChangesNothing) {
    // A row fails either through prepare, which spoils something on the disk or in how tags are
    // opened, or through a name that cannot be used. An empty prepare converts to false, and the
    // code below relies on that to tell the two kinds apart.
    const struct {
        const char* name;
        std::function<void(HVXDataSong&)> prepare;
        const char* typedName;
    } rows[] = {
        {"read-only file",
         [](HVXDataSong& song) {
             QFile::setPermissions(song.path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
             // Root writes read-only files: the tag opens read-only, as such a file's would.
             TagItem::setTagOpener(
                 [](const QString& file, bool) { return HVXTag::tagAtPath(file, true); });
         },
         nullptr},
        {"existing name", [this](HVXDataSong&) { song(QStringLiteral("Taken.mp3")); }, "Taken.mp3"},
        {"slash", {}, "a/b"},
        {"parent", {}, "../x"},
        {"dot dot", {}, ".."},
        {"NUL", {}, "x\0y"},
        {"300 bytes", {}, nullptr},
        {"only spaces", {}, "   "},
        {"file removed", [](HVXDataSong& song) { QFile::remove(song.path()); }, nullptr},
        {"corrupt file",
         [](HVXDataSong& song) {
             QFile file(song.path());
             // A failed ASSERT returns from this lambda alone; the row itself would carry on.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(4096, '\0'));
         },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier rows leave read-only, broken or extra files behind, so each row gets an empty
        // folder. Removing it takes the folder itself away too, hence the mkpath().
        QDir(m_folder.path()).removeRecursively();
        QDir().mkpath(m_folder.path());
        const auto made = song(QStringLiteral("Song - 8A - 128.mp3"));
        const QString file = made->path();
        QByteArray before;
        list({made});
        QString error;
        HVXCapturedLog log;
        whileOpen([&](HVXSongInfoPanel& panel) {
            // Key and tempo are both changed, so a write that failed halfway would show up in the
            // checks for "8A" and 127.6 below.
            choose(*panel.firstKeyPopUp, QStringLiteral("9A"));
            retype(*panel.tempoField, QStringLiteral("140"));
            if (row.typedName) {
                // The length of -1 makes fromUtf8() stop at the first NUL, so "x\0y" arrives as
                // plain "x". The name with the NUL inside is therefore put together from its parts
                // for that row.
                panel.nameField->setText(QString::fromUtf8(row.typedName, -1));
                if (QByteArray(row.name) == "NUL")
                    panel.nameField->setText(QStringLiteral("x") + QChar(0) + QStringLiteral("y"));
            } else if (QByteArray(row.name) == "300 bytes") {
                // This makes 304 bytes with the extension, more than the 255 that common file
                // systems allow for a name.
                panel.nameField->setText(QString(300, QLatin1Char('n')) + QStringLiteral(".mp3"));
            }
            // The damage is done after the edits and just before confirming, so it is the write
            // that meets it and not the opening of the panel.
            if (row.prepare) row.prepare(*made);
            // Taken after prepare, because the corrupt row changes the bytes itself; only changes
            // made by confirming should count.
            before = digest(file);
            press(panel.confirmButton);
            EXPECT_TRUE(m_editor->isEditing());
            EXPECT_TRUE(panel.errorLabel->isVisibleTo(&panel));
            error = panel.errorLabel->text();
            // A long name in the message wraps: OK and Cancel stay on the screen.
            QCoreApplication::processEvents();
            EXPECT_LE(panel.frameGeometry().width(), panel.screen()->availableGeometry().width());
            HVXSaveScreenshot(panel, QStringLiteral("song-info-panel-error"));
        });
        EXPECT_FALSE(error.isEmpty());
        // Failures met on the disk are logged too.
        if (row.prepare) EXPECT_FALSE(log.text().isEmpty());
        EXPECT_EQ(made->key(), "8A");
        EXPECT_FLOAT_EQ(made->tempo(), 127.6f);
        // When the file has been removed the song has no path to give, so an empty string is
        // expected there.
        EXPECT_EQ(made->path(), QFile::exists(file) ? file : QString());
        if (QFile::exists(file)) EXPECT_EQ(digest(file), before);
        // The companion file must stay where it was, even in the row where the song's own file is
        // gone.
        EXPECT_TRUE(QFile::exists(file + QStringLiteral(".asd")));
        // The opener outlives this row, so it is put back before the next one makes and reads its
        // files.
        TagItem::setTagOpener({});
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// A tag save that takes long holds the song's file on its own thread: the panel stays on the
// screen, busy, and cannot be closed until the file is written.
TEST_F(HVXSongEditorTest, ASlowTagSaveLeavesThePanelBusyAndTheMainThreadFree) {
    set(HVXAutomaticallyRenameFilesKey, false);
    const auto made = song(QStringLiteral("Song.mp3"));
    list({made});
    std::promise<void> release;
    // The opener may be called more than once, and a shared future can be waited on each time.
    const std::shared_future<void> released = release.get_future().share();
    // Set on the thread that writes the tags and read on the main one, so it has to be atomic.
    std::atomic<bool> saving = false;
    TagItem::setTagOpener([&](const QString& file, bool readOnly) {
        // Only an opening for writing is held up. Reads go straight through, or the panel could
        // not load the song's tags.
        if (!readOnly) {
            saving = true;
            released.wait();
        }
        return HVXTag::tagAtPath(file, readOnly);
    });
    whileOpen([&](HVXSongInfoPanel& panel) {
        retype(*panel.songField, QStringLiteral("New Title"));
        QTest::mouseClick(panel.confirmButton, Qt::LeftButton);
        // Waits until the save has really reached the opener; without this the checks below could
        // run before any writing began.
        const bool started = HVXRunUntil([&] { return saving.load(); });
        EXPECT_TRUE(started);
        EXPECT_TRUE(m_editor->isWriting());
        const QList<QWidget*> controls{panel.confirmButton, panel.cancelButton, panel.nextButton,
                                       panel.songField};
        for (QWidget* control : controls) EXPECT_FALSE(control->isEnabled());
        // Escape and close() are two separate ways out, and both must be refused during the write.
        QTest::keyClick(&panel, Qt::Key_Escape);
        panel.close();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_TRUE(m_editor->isEditing());
        // This has to be reached whatever happened above, or the writing thread would wait for
        // good. That is why the checks before it are EXPECTs: a failed ASSERT would return from
        // the lambda first.
        release.set_value();
        EXPECT_TRUE(HVXRunUntil([&] { return !m_editor->isWriting(); }));
        EXPECT_FALSE(m_editor->isEditing()) << m_editor->errorMessage().toStdString();
    });
    // The opener refers to local variables of this test, so it must be replaced before they go out
    // of scope.
    TagItem::setTagOpener({});
    EXPECT_EQ(title(made->path()), "New Title");
}

TEST_F(HVXSongEditorTest, CleanButtonsStripKeysTemposAndEnergiesFromTheirField) {
    list({song(QStringLiteral("Song - 8A - 128.mp3"))});
    whileOpen([&](HVXSongInfoPanel& panel) {
        // The rows point at the panel's own widgets, so they can only be built while it is open.
        // The file name keeps its extension when cleaned, and a comment made of nothing but key
        // and energy ends up empty.
        const struct {
            QLineEdit* field;
            QPushButton* button;
            const char* text;
            const char* cleaned;
        } rows[] = {
            {panel.nameField, panel.cleanFileNameButton, "Song - 8A - 128.mp3", "Song.mp3"},
            {panel.artistField, panel.cleanTagArtistButton, "Artist - 8A - Energy 7", "Artist"},
            {panel.songField, panel.cleanTagSongButton, "Song - 9A/10A - Energy 7", "Song"},
            {panel.commentsField, panel.cleanTagCommentsButton, "8A - Energy 7", ""},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.text);
            row.field->setText(QString::fromUtf8(row.text));
            QTest::mouseClick(row.button, Qt::LeftButton);
            EXPECT_EQ(row.field->text(), row.cleaned);
        }
    });
}

TEST_F(HVXSongEditorTest, ANameWithAnEnDashIsAccepted) {
    const auto made = song(QStringLiteral("Song.mp3"));
    list({made});
    whileOpen([&](HVXSongInfoPanel& panel) {
        // The dash takes several bytes in UTF-8 and must reach the disk unchanged. No extension is
        // typed, so the song's ".mp3" is added on confirming.
        panel.nameField->setText(QStringLiteral("Song \u2013 9A"));
        press(panel.confirmButton);
        EXPECT_FALSE(m_editor->isEditing());
    });
    EXPECT_EQ(made->path(), path(QStringLiteral("Song \u2013 9A.mp3")));
}

TEST_F(HVXSongEditorTest, NextWritesAndStepsOverRowsWithoutASong) {
    const auto first = song(QStringLiteral("First.mp3"));
    const auto third = song(QStringLiteral("Third.flac"), HVXFixtureFormat::Flac16);
    // A row that has no song, placed between two that do.
    const auto songless = std::make_shared<HVXAnalysisFile>(QByteArray("queued"));
    const auto firstRow = std::make_shared<HVXAnalysisFile>(QByteArray("first"));
    firstRow->setSong(first);
    const auto thirdRow = std::make_shared<HVXAnalysisFile>(QByteArray("third"));
    thirdRow->setSong(third);
    list({firstRow, songless, thirdRow});
    whileOpen([&](HVXSongInfoPanel& panel) {
        retype(*panel.tempoField, QStringLiteral("100"));
        press(panel.nextButton);
        // Next goes from row 0 straight to row 2, since row 1 has nothing to edit.
        EXPECT_EQ(m_controller.selectionIndexes(), QList<int>{2});
        EXPECT_EQ(panel.nameField->text(), "Third.flac");
        // There is no later row with a song, so the selection stays on row 2.
        press(panel.nextButton);
        EXPECT_EQ(m_controller.selectionIndexes(), QList<int>{2});
        // The emptied name neither stops the step back nor reaches the disk: the last check finds
        // "Third.flac" still in place.
        panel.nameField->clear();
        press(panel.previousButton);
        EXPECT_EQ(m_controller.selectionIndexes(), QList<int>{0});
        // The first Next wrote the tempo and renamed the file with it, so "First.mp3" comes back
        // as "First - 8A - 100.mp3".
        EXPECT_EQ(panel.nameField->text(), "First - 8A - 100.mp3");
        EXPECT_EQ(panel.tempoField->text(), "100");
    });
    EXPECT_FLOAT_EQ(first->tempo(), 100.0f);
    EXPECT_EQ(third->path(), path(QStringLiteral("Third.flac")));
}

TEST_F(HVXSongEditorTest, AnOutOfRangeNotationOpensWithKeywheelNamesAndOneLogLine) {
    set(HVXKeyViewOptionKey, 7);
    list({song(QStringLiteral("Song.mp3"))});
    HVXCapturedLog log;
    whileOpen(
        [&](HVXSongInfoPanel& panel) { EXPECT_EQ(panel.firstKeyPopUp->currentText(), "8A"); });
    // The pop-ups list many keys, so a message for every name looked up would flood the log. One
    // opening may log it once.
    EXPECT_EQ(log.text().count(QStringLiteral("invalid option for \"key view option\" preference")),
              1);
}

TEST_F(HVXSongEditorTest, AnotherFileIsChosenAndAMissingFileIsMarked) {
    const auto made = song(QStringLiteral("Song.mp3"));
    // The stored title and artist differ from those in the file, so the placeholders checked below
    // can only have come from the library.
    made->setName(QStringLiteral("Stored Title"));
    made->setArtist(QStringLiteral("Stored Artist"));
    const QString other = HVXWriteTaggedFile(path(QStringLiteral("Other.flac")),
                                             HVXFixtureFormat::Flac16, QStringLiteral("Other"));
    list({made});
    QFile::remove(made->path());
    // Stands in for the file dialog. The search is expected to start in the folder the missing
    // file was in.
    m_editor->setFileChooser([&](QWidget&, const QString& folder, const QStringList& types) {
        EXPECT_EQ(folder, m_folder.path());
        EXPECT_TRUE(types.contains(QStringLiteral("flac")));
        return other;
    });
    whileOpen([&](HVXSongInfoPanel& panel) {
        EXPECT_EQ(panel.pathLabel->text(),
                  QStringLiteral("NOT FOUND: ") + path(QStringLiteral("Song.mp3")));
        // The file's tags cannot be read: the fields show, greyed, what the library knows.
        EXPECT_EQ(panel.songField->text(), QString());
        EXPECT_EQ(panel.songField->placeholderText(), "Stored Title");
        EXPECT_EQ(panel.artistField->placeholderText(), "Stored Artist");
        // 4.5 is the least contrast that the WCAG AA level accepts for text of normal size.
        EXPECT_GE(
            HVXContrastRatio(m_editor->filePathColor(), panel.palette().color(QPalette::Window)),
            4.5);
        HVXSaveScreenshot(panel, QStringLiteral("song-info-panel-not-found"));
        // With the file missing, choosing a key does not rebuild the name. The choice is still
        // kept through the change of file below and is stored on confirming.
        choose(*panel.firstKeyPopUp, QStringLiteral("9A"));
        EXPECT_EQ(panel.nameField->text(), "Song.mp3");
        QTest::mouseClick(panel.changePathButton, Qt::LeftButton);
        EXPECT_EQ(panel.pathLabel->text(), other);
        EXPECT_EQ(panel.nameField->text(), "Other.flac");
        press(panel.confirmButton);
    });
    EXPECT_EQ(made->path(), other);
    EXPECT_EQ(made->key(), "9A");
}

namespace {

// A tagged file that ffmpeg made: 0.2 s of tone, title, artist and comment, with the extra
// options (the ID3 version of an MP3).
bool writeFfmpegFile(const QString& file, const QStringList& options, const QString& title) {
    // No input file is needed, as lavfi generates the tone. -nostdin keeps ffmpeg from reading the
    // test's input, and -y lets it overwrite without asking.
    QStringList arguments = {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"),    QStringLiteral("-y"),
                             QStringLiteral("-f"),       QStringLiteral("lavfi"),
                             QStringLiteral("-i"),       QStringLiteral("sine=duration=0.2")};
    // ffmpeg applies options to the next file named, so these have to follow the input and come
    // before the output.
    arguments += options;
    arguments << QStringLiteral("-metadata") << QStringLiteral("title=") + title
              << QStringLiteral("-metadata") << QStringLiteral("artist=Moved Artist")
              << QStringLiteral("-metadata") << QStringLiteral("comment=Warm-up") << file;
    // execute() gives a negative number when ffmpeg cannot be started or crashes, so a machine
    // without it gets false here.
    return QProcess::execute(QStringLiteral("ffmpeg"), arguments) == 0 && QFile::exists(file);
}

void shootBothLooks(QWidget& panel, const QString& name) {
    // Dark comes first so that the light look is the one left set afterwards.
    for (const bool dark : {true, false}) {
        HVXSetDarkMode(dark);
        HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
        HVXSaveScreenshot(panel, name + (dark ? "-dark" : "-light"));
    }
}

// "title|artist" as ffprobe reads the file's tags.
QString probedTitleAndArtist(const QString& file) {
    const QMap<QString, QString> tags = HVXProbedTags(file);
    // A tag that is absent reads as an empty string, so a file without an artist gives "title|".
    return tags.value(QStringLiteral("title")) + QLatin1Char('|') +
           tags.value(QStringLiteral("artist"));
}

}  // namespace

// A tagged file moved (and renamed) after its song was read: Locate shows the moved file's
// title, artist and comment, and confirming points the song at it without writing a byte.
TEST_F(HVXSongEditorTest, LocatingAMovedFileKeepsItsTagsAndBytes) {
    const struct {
        const char* name;
        const char* file;
        const char* movedTo;
        QStringList options;
        // ffmpeg writes an MP3's comment as a field of its own, which is no ID3 comment.
        const char* comment;
    } rows[] = {
        {"FLAC", "a.flac", "moved/a.flac", {}, "Warm-up"},
        {"MP3 ID3v2.3", "b.mp3", "moved/b.mp3", {"-id3v2_version", "3"}, ""},
        {"MP3 ID3v2.4, renamed too", "c.mp3", "moved/c renamed.mp3", {"-id3v2_version", "4"}, ""},
    };
    set(HVXAutomaticallyRenameFilesKey, false);
    // QFile::rename() does not create folders, so the target has to exist beforehand.
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("moved")));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString::fromUtf8(row.file));
        const QString moved = path(QString::fromUtf8(row.movedTo));
        ASSERT_TRUE(writeFfmpegFile(file, row.options, QStringLiteral("Moved Title")));
        const auto made = m_database->newLibrarySong();
        made->setPath(file);
        made->setKey(QStringLiteral("8A"));
        // Loads title and artist into the song while the file is still in its first place; the
        // rename below then leaves the song pointing at nothing.
        m_tagItems->itemAtURL(made->fileURL())->loadTags(made);
        ASSERT_EQ(made->name(), "Moved Title");
        ASSERT_TRUE(QFile::rename(file, moved));
        // Taken after the move and before the panel opens, so any later difference would come from
        // the panel.
        const QByteArray bytes = digest(moved);
        list({made});
        // Set again in each pass, because the lambda refers to this pass's path.
        m_editor->setFileChooser(
            [&](QWidget&, const QString&, const QStringList&) { return moved; });
        whileOpen([&](HVXSongInfoPanel& panel) {
            EXPECT_TRUE(panel.pathLabel->text().startsWith(QStringLiteral("NOT FOUND")));
            QTest::mouseClick(panel.changePathButton, Qt::LeftButton);
            EXPECT_EQ(panel.pathLabel->text(), moved);
            EXPECT_EQ(panel.nameField->text(), QFileInfo(moved).fileName());
            EXPECT_EQ(panel.songField->text(), "Moved Title");
            EXPECT_EQ(panel.artistField->text(), "Moved Artist");
            EXPECT_EQ(panel.commentsField->text(), row.comment);
            EXPECT_TRUE(m_editor->errorMessage().isEmpty())
                << m_editor->errorMessage().toStdString();
            if (QString(row.name).startsWith("FLAC"))
                shootBothLooks(panel, "song-info-panel-located");
            press(panel.confirmButton);
            EXPECT_FALSE(m_editor->isEditing()) << m_editor->errorMessage().toStdString();
        });
        EXPECT_EQ(made->path(), moved);
        EXPECT_TRUE(QFile::exists(made->fileURL().toLocalFile()));
        EXPECT_EQ(made->name(), "Moved Title");
        EXPECT_EQ(made->artist(), "Moved Artist");
        EXPECT_EQ(made->key(), "8A");
        EXPECT_EQ(digest(moved), bytes);
        // ffprobe reads the tags independently of the program's own tag code, which could
        // otherwise agree with its own mistake.
        EXPECT_EQ(probedTitleAndArtist(moved), "Moved Title|Moved Artist");
    }
}

// Files that cannot be the song's are refused with a message that names them, and the song and
// every file stay as they were; a file whose tags name another song is taken only on confirming,
// after a warning, and is not written.
TEST_F(HVXSongEditorTest, LocatingRefusesFilesThatCannotBeTheSongs) {
    set(HVXAutomaticallyRenameFilesKey, false);
    const auto made = song(QStringLiteral("Song.mp3"));
    made->setName(QStringLiteral("Song"));
    made->setArtist(QStringLiteral("Artist"));
    // A second song of the library with a file of its own, which must not be given to the first.
    const auto owned = song(QStringLiteral("Owned.mp3"));
    owned->setName(QStringLiteral("Owned Song"));
    owned->setArtist(QStringLiteral("Artist"));
    // These two fail for different reasons: the first has a fitting extension but holds plain
    // text, while the second is turned down by its kind.
    const QString fake = path(QStringLiteral("Fake.mp3"));
    const QString text = path(QStringLiteral("Notes.txt"));
    for (const QString& file : {fake, text}) {
        QFile plain(file);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not audio at all\n");
    }
    const QString stranger = path(QStringLiteral("Stranger.flac"));
    // The artist is always "Moved Artist" in files made this way, so both title and artist differ
    // from the song's.
    ASSERT_TRUE(writeFfmpegFile(stranger, {}, QStringLiteral("Other Title")));
    // Removed after the others are made, so that none of them takes its place on the disk.
    const QString gone = made->path();
    ASSERT_TRUE(QFile::remove(gone));
    // The song's reference to its missing file, which no refusal may change.
    const QByteArray reference = made->bookmarkData();
    const struct {
        const char* name;
        QString chosen;
        const char* message;
    } refused[] = {
        {"not audio", fake, "\"Fake.mp3\" could not be read as audio"},
        {"not a kind read", text, "\"Notes.txt\" is not a kind of file Harmovexia reads"},
        {"another song's file", owned->path(),
         "\"Owned.mp3\" is already the file of \"Artist - Owned Song\""},
    };
    list({made});
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = digest(row.chosen);
        m_editor->setFileChooser(
            [&](QWidget&, const QString&, const QStringList&) { return row.chosen; });
        whileOpen([&](HVXSongInfoPanel& panel) {
            QTest::mouseClick(panel.changePathButton, Qt::LeftButton);
            EXPECT_TRUE(m_editor->errorMessage().startsWith(QString::fromUtf8(row.message)))
                << m_editor->errorMessage().toStdString();
            EXPECT_TRUE(panel.errorLabel->isVisible());
            // After a refusal the label still ends with the missing file's path, not the chosen
            // one's.
            EXPECT_TRUE(panel.pathLabel->text().endsWith(gone));
            if (QString(row.name) == "not audio")
                shootBothLooks(panel, "song-info-panel-locate-refused");
            // Confirming after a refusal must not take the refused file by the back door; the
            // song's reference is compared just below.
            press(panel.confirmButton);
        });
        EXPECT_EQ(made->bookmarkData(), reference);
        EXPECT_EQ(owned->path(), path(QStringLiteral("Owned.mp3")));
        EXPECT_EQ(digest(row.chosen), bytes);
    }

    const QByteArray strangerBytes = digest(stranger);
    m_editor->setFileChooser(
        [&](QWidget&, const QString&, const QStringList&) { return stranger; });
    whileOpen([&](HVXSongInfoPanel& panel) {
        QTest::mouseClick(panel.changePathButton, Qt::LeftButton);
        // The warning names what the file's tags say first and the song second.
        EXPECT_TRUE(
            m_editor->errorMessage().contains("\"Moved Artist - Other Title\", not "
                                              "\"Artist - Song\""))
            << m_editor->errorMessage().toStdString();
        // The fields already show the other file's tags at this point, so cancelling has something
        // to throw away, and the song's reference must come through unchanged.
        EXPECT_EQ(panel.songField->text(), "Other Title");
        QTest::mouseClick(panel.cancelButton, Qt::LeftButton);
    });
    EXPECT_EQ(made->bookmarkData(), reference);
    // The same choice again, this time confirmed: the song now points at the file, whose bytes
    // stay as they were, so the song's own title was not written into it.
    whileOpen([&](HVXSongInfoPanel& panel) {
        QTest::mouseClick(panel.changePathButton, Qt::LeftButton);
        press(panel.confirmButton);
        EXPECT_FALSE(m_editor->isEditing());
    });
    EXPECT_EQ(made->path(), stranger);
    EXPECT_EQ(digest(stranger), strangerBytes);
}
