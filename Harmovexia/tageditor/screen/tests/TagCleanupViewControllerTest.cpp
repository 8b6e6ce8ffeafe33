/*
 * Drives the tag clean-up screen from end to end, mostly through simulated typing and clicks in a
 * shown window, and checks the rows, paints, printed counts and written files that follow. The
 * fixture builds a new screen for each test, and showMessyFiles fills it with twelve real MP3
 * files whose tags give the counts the tests expect. Work that goes on behind an action is awaited
 * by running the event loop until a condition holds. The beep handler, the change registry and the
 * dark-mode setting outlive a single test, so the fixture resets them.
 */
#include <gtest/gtest.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

#include "Harmovexia/analysisqueue/HVXAnalysisControllerInterfaces.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/tageditor/ChangeRegistry.h"
#include "Harmovexia/tageditor/HVXDataSongTagEditingFile.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "Harmovexia/tageditor/screen/TagCleanupViewController.h"
#include "Harmovexia/tageditor/screen/TagEditingToolbar.h"
#include "Harmovexia/tageditor/screen/TagOptionsViewController.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"
#include "Harmovexia/tageditor/table/TagTableSearchMatches.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/theme/HVXApplicationPalette.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/hvx8/HVX8SegmentedControl.h"
#include "Harmovexia/theme/hvx8/TagEditingButton.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXBeep.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXProbedTags.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"

namespace {

using PropertyID = TagEditingPropertyID;

// Reads the title back from disk through TagLib, so a test sees what was saved and not what a row
// holds in memory. An unreadable file gives a text that no expected title equals, so the
// comparison fails and shows why. to8Bit(true) yields UTF-8, which fromStdString expects.
QString fileTitle(const QString& file) {
    TagLib::FileRef ref(QFile::encodeName(file).constData());
    if (ref.isNull()) return QStringLiteral("<unreadable>");
    return QString::fromStdString(ref.file()->properties()["TITLE"].toString().to8Bit(true));
}

// Collections whose library selection the test sets.
class TestCollections : public HVXArrayController, public HVXAnalysisSidebarSelection {
public:
    bool librarySelected = false;
    bool isLibrarySelected() const override { return librarySelected; }
    void select(bool library) {
        // Set before the signal, because a directly connected listener asks isLibrarySelected
        // during the emit. The signal goes out even when the value is the same as before.
        librarySelected = library;
        emit selectionChanged();
    }
};

class TagCleanupViewControllerTest : public HVXTemporaryFolderTest {
protected:
    static void SetUpTestSuite() {
        // The static local registers the fonts once per process, however often the suite is set
        // up.
        static const bool registered = [] {
            HVXFonts::shared().registerFolder(QStringLiteral(HVX_FONTS_FOLDER));
            return true;
        }();
        (void)registered;
    }
    void SetUp() override {
        // The registry is shared by the whole process, so changes left staged by an earlier test
        // would otherwise show up here and break the hasChanges checks.
        ChangeRegistry::sharedRegistry().setHasChanges(false);
        // Counts beeps in place of the previous handler. The lambda captures the fixture, so
        // TearDown has to put the old handler back before the fixture is gone.
        m_previousBeep = HVXSetBeepHandler([this] { ++beeps; });
        screen = std::make_unique<TagCleanupViewController>();
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen->view());
        window.resize(900, 640);
        window.show();
        // Paint events come only to an exposed window, and the tests that count paints or take
        // pictures depend on them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The filter goes on the viewport, since an item view paints its cells there and not on
        // the view widget itself.
        tableView().viewport()->installEventFilter(&m_paints);
    }
    void TearDown() override {
        HVXSetBeepHandler(m_previousBeep);
        // Runs even when a failed assertion ended the test in the dark look, so the next test
        // starts in the light one.
        HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, false);
    }

    // Twelve files with messy tags: three "(Extended Mix)" titles, padded artists.
    void showMessyFiles() {
        m_database = std::make_shared<HVXDatabase>(
            QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
        QList<std::shared_ptr<QObject>> songs;
        // Indexes 1, 5 and 9 get the "(Extended Mix)" suffix, and indexes 0, 3, 6 and 9 a padded
        // artist. The expected "replaced 3" and "trimmed 4" come from these remainders, so
        // changing one means changing the counts too.
        for (int index = 0; index < 12; ++index) {
            const QString title = index % 4 == 1
                                      ? QStringLiteral("Track %1 (Extended Mix)").arg(index)
                                      : QStringLiteral("Track %1").arg(index);
            const QString artist = index % 3 == 0 ? QStringLiteral("  DJ %1 ").arg(index)
                                                  : QStringLiteral("DJ %1").arg(index);
            const QString file = HVXWriteTaggedFile(path(QStringLiteral("%1.mp3").arg(index)),
                                                    HVXFixtureFormat::Mp3Cbr, title,
                                                    [&](HVXTag& tag) { tag.setArtist(artist); });
            // A failed assertion leaves only this helper, not the test that called it; the test
            // then goes on with no songs shown.
            ASSERT_FALSE(file.isEmpty());
            m_paths.append(file);
            auto song = m_database->newLibrarySong();
            song->setPath(file);
            auto row = HVXDataSongTagEditing::tagEditingFile(*song);
            // Waits until the row has its tag item, so the tests that use this helper start with
            // the tags already read.
            ASSERT_TRUE(HVXRunUntil([&] { return row->tagItem() != nullptr; }));
            songs.append(song);
        }
        screen->songsController().setContent(songs);
    }

    TagEditingFilesController& files() const {
        return *screen->tableViewController().filesController();
    }
    RegionSelectableTableView& tableView() const {
        return *screen->tableViewController().tableView();
    }
    int shownRows() const { return screen->tableViewController().tableModel()->rowCount(); }
    // The matches the table's cells highlight in the row's value of property.
    QList<SearchMatchRange> matchRanges(int row, PropertyID property) const {
        const auto wrapper = files().arrangedObjects().at(row)->wrapper(property);
        return TagTableSearchMatcher().matchRanges(
            screen->tableViewController().tagCleanupViewController(), property,
            wrapper ? wrapper->value() : TagEditingValue());
    }
    // Whether the table tints the cell: its value has an unsaved change.
    bool isTinted(int row, PropertyID property) const {
        const auto wrapper = files().arrangedObjects().at(row)->wrapper(property);
        return wrapper && wrapper->hasChanged();
    }
    // Paints of the table's cells since the last call.
    int tablePaints() {
        QCoreApplication::processEvents();
        return std::exchange(m_paints.count, 0);
    }

    // Finds a field by its object name, so the names given in the screen are relied on here. An
    // unknown name gives null.
    QLineEdit* field(const char* name) const {
        return screen->view()->findChild<QLineEdit*>(QLatin1String(name));
    }
    // Takes the base panel type because the trim panel is a FindReplaceViewController too, and its
    // run button has the same object name.
    static QPushButton* runButton(FindReplaceViewController& panel) {
        return panel.view()->findChild<QPushButton*>(QStringLiteral("replaceAllButton"));
    }
    QPushButton* button(const QString& title) const {
        // Only a button that would show along with the screen's view counts, so "Trim All" is
        // found only while its tab is selected. Without that check a test could click a button the
        // user cannot see.
        for (QPushButton* each : screen->view()->findChildren<QPushButton*>())
            if (each->text() == title && each->isVisibleTo(screen->view())) return each;
        return nullptr;
    }
    // Runs action and the event loop until standard output holds a count line; that line.
    QString printedAfter(const std::function<void()>& action) {
        testing::internal::CaptureStdout();
        action();
        // The count is printed when the work behind the action completes, which a busy machine
        // may delay well past any fixed wait.
        HVXRunUntil([] { return capturedStdoutSoFar().contains('\n'); }, 120000);
        // Ends the capture whether or not a line came. After a timeout the text is empty or
        // incomplete, so the caller's comparison fails rather than hanging.
        return QString::fromStdString(testing::internal::GetCapturedStdout()).trimmed();
    }
    // What captured standard output holds so far: the capture is a file read back from the start.
    static QByteArray capturedStdoutSoFar() {
        // Text still in the C library's buffer has not reached the file yet, so it is flushed
        // before reading.
        std::fflush(stdout);
        QByteArray bytes;
        char buffer[4096];
        for (;;) {
            // pread takes its own offset and leaves the descriptor's position alone, so output
            // printed later still lands at the end of the file. The offset is the number of bytes
            // read so far, which carries the loop through a file longer than the buffer.
            const ssize_t read = ::pread(STDOUT_FILENO, buffer, sizeof buffer, bytes.size());
            if (read <= 0) return bytes;
            bytes.append(buffer, read);
        }
    }
    int changedTitles() const {
        int changed = 0;
        // hasChanged adds 1 for a staged title and 0 otherwise. The rows are the arranged ones, so
        // a row hidden by the search field is not counted.
        for (const auto& row : files().arrangedObjects())
            changed += row->wrapper(PropertyID::Title)->hasChanged();
        return changed;
    }
    QString textOf(int row, PropertyID property) const {
        // A missing wrapper and a value without text both give an empty string, so a test cannot
        // tell them apart through this.
        const auto wrapper = files().arrangedObjects().at(row)->wrapper(property);
        return wrapper && wrapper->value().text() ? *wrapper->value().text() : QString();
    }
    QString textOfTitle(int row) const { return textOf(row, PropertyID::Title); }
    QString textOfArtist(int row) const { return textOf(row, PropertyID::Artist); }
    void settleStrip(HideablePanelController& strip) {
        // Waits for a strip's opening or closing to end. It returns at once when the strip is
        // idle, so it cannot show that a run has started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.isBusy(); }));
    }
    void shoot(const QString& name) { shoot(name, window); }
    void shoot(const QString& name, QWidget& shown) {
        // Saves two pictures, name-light and then name-dark. The setting alone does not recolour
        // what is already shown: the notification tells the views, and processing events lets them
        // repaint before the grab.
        for (const bool dark : {false, true}) {
            HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
            HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
            QCoreApplication::processEvents();
            HVXSaveScreenshot(shown,
                              name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        // The loop ends in the dark look, so the light one is put back for the rest of the test.
        HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, false);
        HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
    }

    HVXApplicationPalette palette;
    // Declared before screen, so the screen is destroyed first, while the window its view was put
    // into still exists.
    QWidget window;
    std::unique_ptr<TagCleanupViewController> screen;
    int beeps = 0;
    std::shared_ptr<HVXDatabase> m_database;
    QStringList m_paths;

private:
    struct PaintCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            // The filter only counts; returning false lets the event go on, so the table still
            // paints.
            count += event->type() == QEvent::Paint;
            return false;
        }
    };

    std::function<void()> m_previousBeep;
    PaintCounter m_paints;
};

}  // namespace

// Follows one session in order: find, replace, trim, save, then filter. Each stage builds on the
// one before, as the trim leaves the replaced titles staged and the save writes both kinds of
// change together.
TEST_F(TagCleanupViewControllerTest, ReplaceTrimSaveAndSearchAsANewUserWould) {
    showMessyFiles();
    // The checks come straight after the typing, with no waiting, so the search text and its
    // matches have to follow each key at once.
    QTest::keyClicks(field("replaceSearchField"), QStringLiteral("Extended"));
    EXPECT_EQ(screen->searchString(), QStringLiteral("Extended"));
    int marked = 0;
    for (int row = 0; row < shownRows(); ++row)
        marked += !matchRanges(row, PropertyID::Title).isEmpty();
    EXPECT_EQ(marked, 3) << "matches light up";
    QTest::keyClicks(field("replacementField"), QStringLiteral("Ext."));
    shoot(QStringLiteral("tab-matches"));

    RegionSelectableTableView& table = tableView();
    // Presses a cell away from the matching titles, so that there is a mouse-down point and a
    // selected region for the replace run to act on.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(table.model()->index(2, 3)).center());
    ASSERT_TRUE(table.mouseDownInfo().point && table.selectedRegion());

    // Titles 1, 5 and 9 each hold the text once. "Track 1 (Extended Mix)" becomes "Track 1 (Ext.
    // Mix)", because only the typed part is replaced.
    EXPECT_EQ(printedAfter([&] {
                  QTest::mouseClick(button(QStringLiteral("Replace All")), Qt::LeftButton);
              }),
              QStringLiteral("replaced 3 instances"));
    // The run forgets where the mouse went down but keeps the selected region, so both are
    // checked.
    EXPECT_EQ(table.mouseDownInfo(), RegionSelectableTableView::MouseDownInfo{});
    EXPECT_TRUE(table.selectedRegion()) << "the region stays";
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
    EXPECT_EQ(changedTitles(), 3);
    EXPECT_TRUE(isTinted(1, PropertyID::Title));
    EXPECT_FALSE(isTinted(0, PropertyID::Title));
    shoot(QStringLiteral("tab-replaced"));

    HVX8SegmentedControl& tabs = *screen->tabControl();
    // A real click on the middle of the second segment, so the control's own hit testing is
    // covered as well. The tab has to change before "Trim All" can be found.
    QTest::mouseClick(&tabs, Qt::LeftButton, {},
                      tabs.cell().segmentPillRect(1, tabs.rect()).center().toPoint());
    EXPECT_EQ(screen->selectedTabIndex(), 1);
    EXPECT_EQ(printedAfter(
                  [&] { QTest::mouseClick(button(QStringLiteral("Trim All")), Qt::LeftButton); }),
              QStringLiteral("trimmed 4 instances"));

    HVXError error;
    ASSERT_TRUE(HVXSaveRows(files(), &error)) << error.localizedDescription().toStdString();
    // Read from disk: rows 1 and 9 hold replaced titles, while row 2 had no match and must come
    // through the save untouched.
    EXPECT_EQ(fileTitle(m_paths[1]), QStringLiteral("Track 1 (Ext. Mix)"));
    EXPECT_EQ(fileTitle(m_paths[9]), QStringLiteral("Track 9 (Ext. Mix)"));
    EXPECT_EQ(fileTitle(m_paths[2]), QStringLiteral("Track 2"));

    QTest::keyClicks(screen->searchField(), QStringLiteral("Ext"));
    EXPECT_EQ(shownRows(), 3) << "the rows filter as the text is typed";
    // The text grows to "Ext. Track 5". It narrows the three rows to "Track 5 (Ext. Mix)",
    // although the words stand in the other order there, so the filter does not look for the whole
    // text as one phrase.
    QTest::keyClick(screen->searchField(), Qt::Key_Period);
    QTest::keyClick(screen->searchField(), Qt::Key_Space);
    QTest::keyClicks(screen->searchField(), QStringLiteral("Track 5"));
    EXPECT_EQ(shownRows(), 1);
}

// Songs put into the editor and never scrolled to, in every format, the MP3 one written by
// another program (ID3v2.3 with cover art and a comment): the first Replace All stages every
// title that holds the text, says how many it replaced, and Save All writes them all.
TEST_F(TagCleanupViewControllerTest, ReplaceAllReachesEveryMatchingRowOfEveryFormat) {
    const QString cover = path(QStringLiteral("cover.png"));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The picture becomes the cover art of the MP3 files, so without it ffmpeg would fail later
    // with a less clear cause.
    ASSERT_TRUE(picture.save(cover));
    // The file of row i in one format, titled title.
    const struct Format {
        const char* extension;
        std::function<QString(const QString& file, const QString& title)> write;
    } formats[] = {
        {"mp3",
         [&](const QString& file, const QString& title) {
             // A short generated tone is the first input and the cover the second; the maps take
             // audio from one and the picture from the other. -nostdin keeps ffmpeg from reading
             // the test's own input, and -y lets it overwrite a file without asking.
             const QStringList arguments = {"-nostdin",
                                            "-loglevel",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:duration=0.2",
                                            "-i",
                                            cover,
                                            "-map",
                                            "0:a",
                                            "-map",
                                            "1:v",
                                            "-c:a",
                                            "libmp3lame",
                                            "-c:v",
                                            "png",
                                            "-disposition:v",
                                            "attached_pic",
                                            "-id3v2_version",
                                            "3",
                                            "-metadata",
                                            "title=" + title,
                                            "-metadata",
                                            "comment=Played at the warm-up",
                                            file};
             // execute returns a negative number when the program cannot start or crashes, so a
             // missing ffmpeg also gives an empty path and stops the test at the assertion below.
             return QProcess::execute(QStringLiteral("ffmpeg"), arguments) == 0 ? file : QString();
         }},
        {"aiff",
         [](const QString& file, const QString& title) {
             return HVXWriteTaggedFile(file, HVXFixtureFormat::Aiff16, title);
         }},
        {"mp4",
         [](const QString& file, const QString& title) {
             // Written just as the m4a files are, so the pair differs only in the file extension.
             return HVXWriteTaggedFile(file, HVXFixtureFormat::M4aAac, title);
         }},
        {"m4a",
         [](const QString& file, const QString& title) {
             return HVXWriteTaggedFile(file, HVXFixtureFormat::M4aAac, title);
         }},
        {"flac",
         [](const QString& file, const QString& title) {
             return HVXWriteTaggedFile(file, HVXFixtureFormat::Flac16, title);
         }},
        {"wav",
         [](const QString& file, const QString& title) {
             return HVXWriteTaggedFile(file, HVXFixtureFormat::Wav16, title);
         }},
    };
    constexpr int kRowsPerFormat = 2;
    m_database =
        std::make_shared<HVXDatabase>(QUrl::fromLocalFile(path(QStringLiteral("Library.hvxdb"))));
    QList<std::shared_ptr<QObject>> songs;
    QMap<QString, QString> expectedTitles;
    // Twelve rows from six formats, taken in turn: index 0 and 6 are MP3, 1 and 7 AIFF, and so on.
    // Indexes 0 to 5 are thus the first file of each format, which the ffprobe check at the end
    // relies on.
    for (int index = 0; index < kRowsPerFormat * int(std::size(formats)); ++index) {
        const Format& format = formats[index % std::size(formats)];
        // One row in four holds no match.
        const bool matches = index % 5 != 4;
        // Indexes 4 and 9 become "Other 4" and "Other 9", and the remaining ten hold "Corpus T".
        // The index keeps each title unique, so a title written to the wrong file would be
        // noticed.
        const QString title =
            (matches ? QStringLiteral("Corpus T %1") : QStringLiteral("Other %1")).arg(index);
        const QString file = format.write(
            path(QStringLiteral("%1.%2").arg(index).arg(QLatin1String(format.extension))), title);
        ASSERT_FALSE(file.isEmpty()) << format.extension;
        auto song = m_database->newLibrarySong();
        song->setPath(file);
        songs.append(song);
        // Keyed by path, as the later checks look titles up by file and so do not depend on the
        // order of the rows. A row without a match is expected to keep its title.
        expectedTitles.insert(file, matches ? QStringLiteral("Corpus Q %1").arg(index) : title);
    }
    // Room for a few rows only.
    window.resize(900, 460);
    // Unlike showMessyFiles, nothing here waits for the tags to be read, so the run has to cope
    // with rows whose tags are not there yet.
    screen->songsController().setContent(songs);
    QTest::keyClicks(field("replaceSearchField"), QStringLiteral("Corpus T"));
    QTest::keyClicks(field("replacementField"), QStringLiteral("Corpus Q"));
    // Counts the expected titles that start with "Corpus", ten of the twelve, so the number
    // follows the data if the formats or rows change.
    const int matching =
        int(std::count_if(expectedTitles.begin(), expectedTitles.end(),
                          [](const QString& t) { return t.startsWith("Corpus"); }));
    // rowAt at the viewport's last pixel gives the lowest row in sight, and one more than that is
    // the number of rows in view. The table must have more, or the run would only meet rows that
    // had been painted.
    ASSERT_GT(shownRows(), tableView().rowAt(tableView().viewport()->height() - 1) + 1)
        << "some rows are never painted";

    auto* progress = screen->view()->findChild<QLabel*>(QStringLiteral("replaceProgress"));
    ASSERT_TRUE(progress);
    EXPECT_EQ(printedAfter([&] {
                  QTest::mouseClick(button(QStringLiteral("Replace All")), Qt::LeftButton);
                  // Checked inside the action, before the event loop is run to wait for the count,
                  // so it sees the text set by the click itself and not the final one.
                  EXPECT_EQ(progress->text(), QStringLiteral("Replacing..."));
              }),
              QStringLiteral("replaced %1 instances").arg(matching));
    // arg fills both %1 places with the same number. Instances and rows agree because each
    // matching title holds the text just once: "Replaced 10 instances in 10 rows".
    EXPECT_EQ(progress->text(), QStringLiteral("Replaced %1 instances in %1 rows").arg(matching));
    EXPECT_TRUE(progress->isVisible());
    shoot(QStringLiteral("tab-replaced-everywhere"));
    EXPECT_EQ(changedTitles(), matching);
    for (int row = 0; row < shownRows(); ++row) {
        // The row is identified by its song's path, so the check holds whatever order the table
        // lists the rows in.
        const std::shared_ptr<HVXDataSong> song = files().arrangedObjects().at(row)->dataSong();
        SCOPED_TRACE(song->path().toStdString());
        EXPECT_EQ(textOfTitle(row), expectedTitles.value(song->path()));
    }

    QTest::mouseClick(&screen->toolbar()->saveButton(), Qt::LeftButton);
    // The save may go on after the click returns. Reading the files before the registry reports
    // its end could find old titles.
    ASSERT_TRUE(HVXRunUntil([] { return !ChangeRegistry::sharedRegistry().isSaving(); }));
    EXPECT_TRUE(progress->text().isEmpty()) << "the replaced rows are saved";
    // Every file as the tag library reads it, and the first of each format as ffprobe does.
    for (auto it = expectedTitles.begin(); it != expectedTitles.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(fileTitle(it.key()), it.value());
        // The base name is the row's index, so values below six pick one file of each format. A
        // second reader guards against a tag that only TagLib understands.
        if (QFileInfo(it.key()).baseName().toInt() < int(std::size(formats)))
            EXPECT_EQ(HVXProbedTags(it.key()).value(QStringLiteral("title")), it.value());
    }
}

// The replace and trim option sets are separate, so each is changed in turn while the other is
// checked to have stayed as it was.
TEST_F(TagCleanupViewControllerTest, OptionsChooseThePropertiesInOptionOrder) {
    EXPECT_EQ(screen->replaceOptionsString(),
              QStringLiteral("Artist, Title, Key, Genre, Album, Grouping, Comment"));
    EXPECT_FALSE(screen->canReplace()) << "no search text";
    QTest::keyClicks(field("replaceSearchField"), QStringLiteral("x"));
    EXPECT_TRUE(screen->canReplace());

    QWidget& replaceBoxes = *screen->replaceOptions().view();
    // The result is dropped on purpose: the call delivers the paints still pending and sets the
    // count to zero, so the next call sees only what the clicks caused.
    tablePaints();
    // Turns off Artist, Title, Key, Genre and Album, which leaves tags 15 and 16, Grouping and
    // Comment.
    for (int tag : {10, 11, 12, 13, 14})
        TagOptionsViewController::buttonWithTag(replaceBoxes, tag)->click();
    EXPECT_EQ(screen->replaceOptionsString(), QStringLiteral("Grouping, Comment"));
    EXPECT_GT(tablePaints(), 0) << "replace choices reload the table";
    EXPECT_EQ(screen->trimOptionsString(),
              QStringLiteral("Artist, Title, Key, Genre, Album, Grouping, Comment"));

    QWidget& trimBoxes = *screen->trimOptions().view();
    tablePaints();
    // With all seven turned off the summary is empty and trimming is not possible, whatever the
    // rows hold.
    for (int tag = 10; tag <= 16; ++tag)
        TagOptionsViewController::buttonWithTag(trimBoxes, tag)->click();
    EXPECT_FALSE(screen->canTrim());
    EXPECT_EQ(screen->trimOptionsString(), QString());
    EXPECT_EQ(tablePaints(), 0) << "trim choices do not reload";
    screen->selectTab(1);
    EXPECT_FALSE(button(QStringLiteral("Trim All"))->isEnabled());
    screen->selectTab(0);
    EXPECT_EQ(screen->replaceOptionsString(), QStringLiteral("Grouping, Comment"));

    // Comment is ticked before Artist, yet the summary reads "Artist, Comment": it follows the tag
    // order and not the order of the clicks.
    for (int tag : {16, 10}) TagOptionsViewController::buttonWithTag(trimBoxes, tag)->click();
    EXPECT_EQ(screen->trimOptionsString(), QStringLiteral("Artist, Comment"));

    struct Row {
        int tag;
        int tab;
    };
    // Indexes outside the two tabs go to the nearest one, 5 to 1 and -1 to 0. The order matters:
    // each call asks for a tab other than the current one, so an ignored call would be noticed.
    for (const Row row : {Row{5, 1}, Row{-1, 0}, Row{1, 1}, Row{0, 0}}) {
        SCOPED_TRACE(row.tag);
        screen->selectTab(row.tag);
        EXPECT_EQ(screen->selectedTabIndex(), row.tab);
    }
}

TEST_F(TagCleanupViewControllerTest, RunsWithoutInputBeepOrCountNothing) {
    showMessyFiles();
    QWidget& replaceBoxes = *screen->replaceOptions().view();
    // Called directly and not through the button, as canReplace is false without a search text.
    screen->replaceAll();
    EXPECT_EQ(beeps, 1) << "no search text";

    for (int tag = 10; tag <= 16; ++tag)
        TagOptionsViewController::buttonWithTag(replaceBoxes, tag)->click();
    // The three mix titles do hold this text, so the count of 0 can come only from having no
    // property chosen. Such a run still prints its count line, which printedAfter needs in order
    // to finish.
    screen->setSearchString(QStringLiteral("Extended"));
    EXPECT_EQ(printedAfter([&] { screen->replaceAll(); }), QStringLiteral("replaced 0 instances"));
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
}

TEST_F(TagCleanupViewControllerTest, TheOptionsPopoverOpensUnderItsField) {
    QWidget* popover = screen->replaceOptions().view();
    TagOptionsTextField* optionsField = nullptr;
    // Fields are told apart by the popover they open, since the screen has one for replacing and
    // one for trimming.
    for (TagOptionsTextField* each : screen->view()->findChildren<TagOptionsTextField*>())
        if (each->popover() == popover) optionsField = each;
    ASSERT_TRUE(optionsField);
    QTest::mouseClick(optionsField, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }));
    // The point just under the field's left edge, in global coordinates like the popover's own
    // geometry, so the two can be subtracted.
    const QPoint fieldBottom = optionsField->mapToGlobal(QPoint(0, optionsField->height()));
    // The platform may set the window's frame a margin away.
    const QPoint offset = popover->geometry().topLeft() - fieldBottom;
    EXPECT_LE(std::abs(offset.x()), 2);
    // The popover belongs 10 points below the field, and the allowance of 2 accepts offsets from 8
    // to 12.
    EXPECT_LE(std::abs(offset.y() - 10), 2);
    for (const bool dark : {false, true}) {
        HVXUserDefaults::standardUserDefaults().setBool(HVXDarkModeEnabledKey, dark);
        HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification);
        QCoreApplication::processEvents();
        // The popover is a window of its own: shoot the screen with it drawn where it opened.
        QImage shot = window.grab().toImage();
        QPainter painter(&shot);
        // Both grabs are put together in the window's coordinates, which is why the popover's
        // global corner is mapped back.
        painter.drawPixmap(window.mapFromGlobal(popover->geometry().topLeft()), popover->grab());
        painter.end();
        HVXSaveScreenshot(shot, dark ? QStringLiteral("options-popover-dark")
                                     : QStringLiteral("options-popover-light"));
        // The field chooses its text colour while painting, so this check has to come after the
        // window has been painted in the new look.
        EXPECT_EQ(optionsField->palette().color(QPalette::Text),
                  dark ? QColor(Qt::white) : QColor(Qt::black));
    }
    popover->hide();
}

// Changes the selection, the search and the rows one after another, and checks which overlay each
// combination shows. An overlay has to cover the table exactly, so its geometry is compared with
// the table's.
TEST_F(TagCleanupViewControllerTest, OverlaysFollowTheSearchTheRowsAndTheLibrary) {
    TestCollections collections;
    screen->setCollectionsController(&collections);
    RegionSelectableTableView& table = tableView();
    TagEditingTableOverlays& overlays = *screen->tableOverlays();
    // The label belongs to the window, which deletes it. It starts hidden, so it can become
    // visible only through the overlays.
    QWidget* noFiles = new QLabel(QStringLiteral("No files"), &window);
    noFiles->hide();
    overlays.setNoFilesView(noFiles);
    // Accepts null, so an overlay that has not been made counts as not shown.
    auto shown = [](QWidget* overlay) { return overlay && overlay->isVisible(); };

    collections.select(true);
    EXPECT_TRUE(shown(noFiles)) << "the library without files";
    EXPECT_EQ(noFiles->geometry(), table.geometry());
    collections.select(false);
    EXPECT_FALSE(shown(noFiles)) << "an empty user collection";

    collections.select(true);
    // The library is still selected and has no files, so both overlays would apply here; the one
    // for an unsuccessful search wins.
    QTest::keyClicks(screen->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(shown(overlays.noSearchResultsView()));
    EXPECT_FALSE(shown(noFiles)) << "only the no-results view";
    collections.select(false);

    // The search text stays in the field, so the twelve new rows are all filtered out at once and
    // the overlay must remain.
    showMessyFiles();
    EXPECT_TRUE(shown(overlays.noSearchResultsView())) << "the search still finds nothing";
    EXPECT_EQ(overlays.noSearchResultsView()->geometry(), table.geometry());
    EXPECT_EQ(overlays.noSearchResultsView()->parentWidget(), table.parentWidget());
    shoot(QStringLiteral("no-results"));
    // Without a search all twelve rows come back, which shows that the filter had only hidden
    // them.
    screen->searchField()->clear();
    EXPECT_FALSE(shown(overlays.noSearchResultsView()));
    EXPECT_EQ(shownRows(), 12);
}

// The Global Replace and Remove Extra Spaces panels are not part of the screen; on their own,
// with the screen as their delegate, they work on its rows through their progress strips.
TEST_F(TagCleanupViewControllerTest, PanelsReplaceAndTrimThroughTheirProgressStrip) {
    showMessyFiles();
    FindReplaceViewController replace;
    RemoveExtraSpacesViewController trim;
    // The panels keep their own titles whatever is set, and the checks further down compare the
    // screen's buttons with those titles.
    replace.setTitle(QStringLiteral("Other"));
    trim.setTitle(QStringLiteral("Other"));
    EXPECT_EQ(replace.title(), QStringLiteral("Global Replace"));
    EXPECT_EQ(trim.title(), QStringLiteral("Remove Extra Spaces"));
    EXPECT_TRUE(screen->view()->findChildren<QRadioButton*>().isEmpty());
    for (QAbstractButton* each : screen->view()->findChildren<QAbstractButton*>()) {
        EXPECT_NE(each->text(), replace.title());
        EXPECT_NE(each->text(), trim.title());
    }

    QWidget panels;
    auto* layout = new QVBoxLayout(&panels);
    // The cast gives both list entries the same pointer type, which the loop needs to deduce its
    // list.
    for (FindReplaceViewController* panel :
         {&replace, static_cast<FindReplaceViewController*>(&trim)}) {
        panel->setDelegate(screen.get());
        panel->setFilesController(&files());
        layout->addWidget(panel->view());
    }
    panels.resize(900, 240);
    panels.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panels));
    PropertyCheckboxesViewController& boxes = replace.columnCheckboxesViewController();
    QList<PropertyID> visible;
    for (const PropertyID property : PropertyID::allProperties()) {
        QCheckBox* box = boxes.checkbox(property);
        // A property may have no checkbox at all, or one that is hidden, so both are tested before
        // it counts as offered.
        if (box && box->isVisibleTo(replace.view())) visible.append(property);
    }
    // This is the order of allProperties, which the loop walks, and not the order in which the
    // boxes stand in the panel.
    EXPECT_EQ(visible, (QList<PropertyID>{PropertyID::Artist, PropertyID::Album, PropertyID::Title,
                                          PropertyID::Genre, PropertyID::PrimaryComment,
                                          PropertyID::Grouping, PropertyID::Key}));

    QTest::mouseClick(runButton(replace), Qt::LeftButton);
    EXPECT_EQ(beeps, 1) << "Global Replace needs a search text";
    // Gives a run started by mistake the chance to open its strip before the strip is checked to
    // be idle and hidden.
    QCoreApplication::processEvents();
    EXPECT_FALSE(replace.progressHideableViewController().isBusy());
    EXPECT_TRUE(replace.progressHideableViewController().isHidden());

    tablePaints();
    // Unticks Album in the replace panel only. The other six stay chosen, and the table reloads
    // because the marked matches depend on the choice.
    QTest::mouseClick(boxes.checkbox(PropertyID::Album), Qt::LeftButton);
    EXPECT_GT(tablePaints(), 0) << "the table reloads";
    EXPECT_EQ(
        replace.propertiesToSearch(),
        (TagCleanupProperties{PropertyID::Artist, PropertyID::Title, PropertyID::Genre,
                              PropertyID::PrimaryComment, PropertyID::Grouping, PropertyID::Key}));
    shoot(QStringLiteral("panel-global-replace"), panels);

    QLineEdit* find = nullptr;
    for (QLineEdit* each : replace.view()->findChildren<QLineEdit*>())
        if (each->placeholderText() == QStringLiteral("Find")) find = each;
    ASSERT_TRUE(find);
    // The leading space is part of the search: with it "Track 1 (Extended Mix)" becomes "Track 1",
    // and without it a trailing space would be left.
    QTest::keyClicks(find, QStringLiteral(" (Extended Mix)"));
    EXPECT_EQ(replace.searchString(), QStringLiteral(" (Extended Mix)"));
    HideablePanelController& strip = replace.progressHideableViewController();
    QList<bool> stripShown;
    // Notes at the end of each animation whether the strip is open, so one run leaves true and
    // then false. The lambda refers to a local list, so no animation may still be running when the
    // test returns.
    QObject::connect(&strip, &HideablePanelController::animationFinished,
                     [&] { stripShown.append(!strip.isHidden()); });
    QTest::mouseClick(runButton(replace), Qt::LeftButton);
    // Three waits in order: for the opening, for the three staged titles, and for the closing.
    // Checking the list after the first alone would be too early to find the closing entry.
    settleStrip(strip);
    ASSERT_TRUE(HVXRunUntil([&] { return changedTitles() == 3; }));
    settleStrip(strip);
    EXPECT_EQ(stripShown, (QList<bool>{true, false})) << "opens for the run, closes after it";
    EXPECT_EQ(textOfTitle(1), QStringLiteral("Track 1")) << "no replacement text means \"\"";
    // The strip as it shows a run part-way.
    auto halfway = std::make_shared<HVXProgress>(10);
    replace.progressViewController().setProgress(halfway);
    // 4 of 10 units puts the bar at 40 percent, a steady state to photograph that a quick real run
    // would pass through too fast.
    halfway->setCompletedUnitCount(4);
    strip.show();
    settleStrip(strip);
    shoot(QStringLiteral("panel-progress"), panels);
    // This extra opening and closing also adds to stripShown, which does no harm only because the
    // list was checked before.
    strip.hide();
    settleStrip(strip);

    HideablePanelController& trimStrip = trim.progressHideableViewController();
    QList<bool> trimStripShown;
    QObject::connect(&trimStrip, &HideablePanelController::animationFinished,
                     [&] { trimStripShown.append(!trimStrip.isHidden()); });
    // Runs of spaces and tabs inside a value shrink to one space, unlike Trim All's.
    TagEditingTableModel& model = *screen->tableViewController().tableModel();
    // Row 1 is given an uneven artist through the model, the way an edit in the table would. The
    // double space and the space-tab-space each shrink to one space and the two at the end go,
    // which leaves "DJ 1 Live".
    ASSERT_TRUE(model.setData(model.index(1, model.columnOfIdentifier(QStringLiteral("Artist"))),
                              QStringLiteral("DJ  1 \t Live  "), Qt::EditRole));
    QTest::mouseClick(runButton(trim), Qt::LeftButton);
    // Still the one beep from the replace panel, so the trim run added none.
    EXPECT_EQ(beeps, 1) << "Remove Extra Spaces runs without a search text";
    // Row 0 started as "  DJ 0 ", so it covers the padding at both ends, while row 1 covers the
    // runs inside a value.
    ASSERT_TRUE(HVXRunUntil([&] { return textOfArtist(0) == QStringLiteral("DJ 0"); }));
    EXPECT_TRUE(HVXRunUntil([&] { return textOfArtist(1) == QStringLiteral("DJ 1 Live"); }))
        << textOfArtist(1).toStdString();
    // The run ends, and its strip closes, before the test does.
    EXPECT_TRUE(HVXRunUntil([&] { return trimStripShown == QList<bool>{true, false}; }));
}
