// Every window and panel opened the way a user reaches it (launch, menus, panel buttons), in both
// looks: the controls placed there are found, and every text reads against its background.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/views/HVXBrowsePaneView.h"
#include "Harmovexia/library/views/HVXCollectionsTableView.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "Harmovexia/library/views/SongTableItemDelegate.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/shell/HVXController.h"
#include "Harmovexia/shell/HVXSettings.h"
#include "Harmovexia/shell/info/HVXInformationPanels.h"
#include "Harmovexia/shell/info/SoftwareViewController.h"
#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/tageditor/screen/TagEditingToolbar.h"
#include "Harmovexia/tageditor/table/RegionSelectableTableView.h"
#include "Harmovexia/tageditor/table/TagEditingTableModel.h"
#include "Harmovexia/tageditor/tests/TagEditorTestSupport.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/hvx8/HVX8PlayPauseButton.h"
#include "Harmovexia/theme/hvx8/TagEditingButton.h"
#include "Harmovexia/theme/tables/HVXThemeWarningCell.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "Harmovexia/theme/tests/HVXCellButtonRuns.h"
#include "platform/foundation/HVXApplicationSupport.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXScreenshots.h"
#include "tests/support/HVXTestSupport.h"
#include "tests/support/HVXTextContrast.h"

namespace {

// One object serves the whole process, so a value set here before launch() is what the new
// controller starts with.
HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// A test sets the stored flags it needs, calls launch(), triggers menu actions by name and checks
// each window as it appears. The controller belongs to the fixture and is rebuilt by every
// launch(), so references and pointers taken from it are dead after the next one.
class WindowsTour : public HVXTemporaryFolderTest {
protected:
    // Runs once, before the first test of the suite builds a window, so that texts are laid out
    // and drawn with the registered fonts throughout.
    static void SetUpTestSuite() { HVXFonts::shared().registerFolder(HVX_FONTS_FOLDER); }
    void SetUp() override {
        HVXSettings::initialize();
        // Numbers and dates follow the default locale; fixing it keeps texts and widths the same
        // on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_FALSE(HVXApplicationSupport::createFolder().isEmpty());
    }
    // The controller goes first, while the locale and look its windows were built with still hold.
    // Then both are put back, because they are global and would carry over into the next test.
    void TearDown() override {
        m_controller.reset();
        QLocale::setDefault(QLocale::c());
        HVXSetLookForTest(false);
    }
    // Stands for one start of the application. The hooks replace the start-up steps that would put
    // a licence question in the way or reach outside the test. A second call within a test plays
    // the next run, which sees the settings the previous one stored.
    void launch() {
        // Assigning alone would build the new controller before destroying the old one, and two
        // would be alive at the same time.
        m_controller.reset();
        HVXControllerHooks hooks;
        hooks.shouldShowEULA = [] { return false; };
        hooks.startCrashReporting = [] {};
        hooks.checkForUpdates = [] {};
        hooks.updateAlgorithmVersions = [] {};
        m_controller = std::make_unique<HVXController>(hooks);
        // A fixed size makes layouts and screenshots comparable between runs.
        m_controller->window()->resize(1100, 720);
        ASSERT_TRUE(m_controller->applicationDidFinishLaunching());
        // Grabbing and clicking need a window that is really on screen, so this waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_controller->window()));
    }
    QWidget& window() { return *m_controller->window(); }
    // Takes the same path as a menu click: the action is looked up by its name, and an unknown
    // name fails the test with that name in the message. The events are run afterwards so that
    // layout changes caused by the action are done before the caller looks.
    void trigger(const char* name) {
        QAction* action = m_controller->action(QString::fromLatin1(name));
        ASSERT_TRUE(action) << name;
        action->trigger();
        QCoreApplication::processEvents();
    }
    // The button of panel titled title.
    QPushButton* button(QWidget& panel, const QString& title) {
        // Searches at every depth and takes the first button whose text matches exactly. The
        // result is null when there is none, so title has to be the text as shown.
        for (QPushButton* each : panel.findChildren<QPushButton*>())
            if (each->text() == title) return each;
        return nullptr;
    }
    // Screenshots of root in both looks; every text run, with the extra ones, at 4.5:1 or more.
    void checkBothLooks(QWidget& root, const QString& name,
                        const std::function<QList<HVXShownText>()>& extra = {}) {
        // The extra runs come from a function and not from a list because it is called again in
        // each look, after the picture has settled, when positions are final.
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (dark ? " dark" : " light"));
            HVXSetLookForTest(dark);
            // Panels slide and fade in: judge the settled picture.
            QImage last;
            // Each round grabs the widget, stores the picture and compares it with the one before.
            // The first round compares with an empty image, so at least two equal grabs in a row
            // are needed. The result of the wait is not used: if the picture keeps changing until
            // the time runs out, the check goes on with what is there.
            QTest::qWaitFor([&] {
                const QImage now = root.grab().toImage();
                return std::exchange(last, now) == now;
            });
            HVXSaveScreenshot(root,
                              name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            // Calling an empty std::function throws, so extra is tested before it is called.
            const QStringList low = HVXLowContrastRuns(
                root, HVXCellButtonRuns(root) + (extra ? extra() : QList<HVXShownText>{}));
            EXPECT_TRUE(low.isEmpty()) << low.join('\n').toStdString();
        }
        // Goes back to light so that the next step of the tour starts from the same look.
        HVXSetLookForTest(false);
    }
    // Each class named has a widget shown under root (its menus and panels as the user sees them).
    void expectControls(QWidget& root, const QStringList& classes) {
        // Looks at every depth. isVisibleTo(root) tells whether a widget would show if root did,
        // so it does not depend on root being on screen. inherits() compares names from the
        // meta-object and accepts subclasses. A missing class is reported without ending the loop,
        // so one run names them all.
        const QList<QWidget*> shown = root.findChildren<QWidget*>();
        for (const QString& name : classes) {
            const bool found = std::any_of(shown.cbegin(), shown.cend(), [&](QWidget* widget) {
                return widget->isVisibleTo(&root) && widget->inherits(qPrintable(name));
            });
            EXPECT_TRUE(found) << name.toStdString() << " is placed under "
                               << root.objectName().toStdString();
        }
    }
    // The runs drawn by the widgets named, which paint their own text.
    QList<HVXShownText> paintedRuns(const QStringList& names) {
        // For such a widget its whole rectangle stands for the run, moved into window coordinates:
        // a field of 56 by 20 placed at (300, 40) in the window gives QRect(300, 40, 56, 20).
        // Widgets that are missing, hidden or without width are left out, as they draw nothing
        // that could be judged.
        QList<HVXShownText> runs;
        for (const QString& name : names) {
            QWidget* widget = window().findChild<QWidget*>(name);
            if (!widget || !widget->isVisible() || widget->width() <= 0) continue;
            runs.append({name, name, QRect(widget->mapTo(&window(), QPoint()), widget->size())});
        }
        return runs;
    }

    // Null until a test calls launch().
    std::unique_ptr<HVXController> m_controller;
};

}  // namespace

TEST_F(WindowsTour, LaunchOffersEliteThenRatingAndTheFeedbackFormFollows) {
    defaults().setBool(HVXEliteNotificationKey, false);
    // With this count the rating offer is due as well, so the first launch shows which of the two
    // goes first.
    defaults().setInteger(HVXLaunchCountKey, HVXInformationPanels::kRatingLaunchCount);
    launch();
    HVXInformationPanels& panels = m_controller->informationPanels();
    EXPECT_TRUE(panels.isPanelShown(panels.elitePanel())) << "the opt-in waits for an answer";
    EXPECT_FALSE(panels.isPanelShown(panels.ratingPanel())) << "one offer at a time";
    EXPECT_TRUE(panels.elitePanel()->inherits("HVXMessageView"));
    checkBothLooks(window(), QStringLiteral("tour-elite-panel"));
    // The click is handled before mouseClick returns, so the panel and the stored answer can be
    // checked straight away.
    QTest::mouseClick(button(*panels.elitePanel(), QStringLiteral("No Thanks")), Qt::LeftButton);
    EXPECT_FALSE(panels.isPanelShown(panels.elitePanel()));
    EXPECT_TRUE(defaults().boolForKey(HVXEliteNotificationKey));

    launch();
    // The second launch destroyed the controller that panels refers to, hence a new reference.
    HVXInformationPanels& next = m_controller->informationPanels();
    EXPECT_FALSE(next.isPanelShown(next.elitePanel())) << "answered once, never again";
    ASSERT_TRUE(next.isPanelShown(next.ratingPanel()));
    EXPECT_TRUE(next.ratingPanel()->inherits("HVXMessageView"));
    checkBothLooks(window(), QStringLiteral("tour-rating-panel"));
    QTest::mouseClick(button(*next.ratingPanel(), QStringLiteral("Leave Feedback")),
                      Qt::LeftButton);
    ASSERT_TRUE(m_controller->feedbackForm());
    // The form exists as soon as the click is handled, but its window may take a moment to appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_controller->feedbackForm()->isVisible(); }));
    m_controller->feedbackForm()->close();
    EXPECT_TRUE(defaults().boolForKey(HVXRatingPanelShownKey));

    // The launch count is unchanged and still calls for the rating panel, so it is the stored flag
    // alone that keeps it away.
    launch();
    HVXInformationPanels& third = m_controller->informationPanels();
    EXPECT_FALSE(third.isPanelShown(third.ratingPanel())) << "dismissed for good";
}

TEST_F(WindowsTour, EveryPanelOpensFromTheMenusAndReadsInBothLooks) {
    // Marks both offers as answered, so that no panel takes height from the pages being checked.
    defaults().setBool(HVXEliteNotificationKey, true);
    defaults().setBool(HVXRatingPanelShownKey, true);
    launch();
    const std::shared_ptr<HVXDatabase> database = HVXDatabase::sharedDatabase();
    const auto song = database->newLibrarySong();
    song->setName(QStringLiteral("Night Drive"));
    song->setArtist(QStringLiteral("Aurora Lane"));
    // A real file with the title in its tag gives playback and the tag editor something to open.
    const QString file = HVXWriteTaggedFile(
        path(QStringLiteral("night.mp3")), HVXFixtureFormat::Mp3Cbr, QStringLiteral("Night Drive"));
    ASSERT_FALSE(file.isEmpty());
    song->setPath(file);
    // Analysed long ago: "Recently Added" stays unlisted, so the sidebar keeps the width the
    // song table's columns are laid out for.
    song->setAnalysisDate(QDateTime::currentDateTimeUtc().addDays(-30));
    song->setKey(QStringLiteral("8A"));
    song->setEnergy(6);
    song->setTempo(124.0f);
    HVXBrowsePaneView& pane = *m_controller->browsePane();
    // Selects the library and sorts again so that the new song is listed; the checks below expect
    // it in row 0.
    pane.collectionsController().setSelectedObjects({database->libraryCollection()});
    pane.songsController().rearrangeObjects();

    trigger("showCollectionsPanel");
    expectControls(window(),
                   {"HVXSongsTableView", "HVXCollectionsTableView", "AddFilesButton",
                    "HVXAudioControlsView", "HVXVolumeButton", "HVXThemeTableHeaderView"});
    // The pause control shows on the analysis queue's row, which is listed while files queue.
    auto* sidebar = window().findChild<HVXCollectionsTableView*>();
    // Finding the control is enough here; it need not be visible, as the queue is empty.
    EXPECT_TRUE(sidebar->findChild<HVX8PlayPauseButton*>());
    // The sidebar scrolls with the collections bars, the song table with the themed ones.
    EXPECT_TRUE(sidebar->verticalScrollBar()->inherits("CollectionsScroller"));
    auto* songsTable = window().findChild<HVXSongsTableView*>();
    ASSERT_TRUE(songsTable);
    EXPECT_TRUE(songsTable->verticalScrollBar()->inherits("HVXHarmovexiaScroller"));
    // The cast gives null for any other cell class, so this checks which cell the delegate picks
    // for the name column.
    EXPECT_TRUE(dynamic_cast<HVXThemeWarningCell*>(&songsTable->songDelegate().cellForIndex(
        songsTable->model()->index(0, HVXSongsTableModel::columnOf(QStringLiteral("name"))))));
    checkBothLooks(window(), QStringLiteral("tour-browse"));

    pane.songsController().setSelectedObjects({song});
    trigger("togglePlayback");
    QWidget* editor = window().findChild<QWidget*>(QStringLiteral("songEditorContainer"));
    ASSERT_TRUE(editor);
    // Playing the selected song opens the editor, which may appear a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->isVisible(); }));
    expectControls(*editor,
                   {"HVXTransportButton", "HVXDownbeatButton", "HVXThemeExternalScroller"});
    // The song can be improved: its title carries the LQ badge, which must read too.
    const QModelIndex warned =
        songsTable->model()->index(0, HVXSongsTableModel::columnOf(QStringLiteral("name")));
    // The badge rectangle below means something only if the cell draws the badge, so this must
    // hold first.
    ASSERT_TRUE(warned.data(HVXShouldWarnRole).toBool());
    checkBothLooks(window(), QStringLiteral("tour-editor"), [&] {
        // Both rectangles are in coordinates of the table's viewport, while the runs are judged in
        // those of the window, so the badge is moved by the viewport's position.
        const QRect badge =
            HVXThemeWarningCell::warningIconRectForBounds(songsTable->visualRect(warned)).toRect();
        return paintedRuns({QStringLiteral("keyField"), QStringLiteral("energyField"),
                            QStringLiteral("tempoField")}) +
               QList<HVXShownText>{
                   {QStringLiteral("LQ badge"), QStringLiteral("LQ"),
                    badge.translated(songsTable->viewport()->mapTo(&window(), QPoint()))}};
    });
    // The second trigger ends playback before the tour moves on to the tag editor.
    trigger("togglePlayback");

    trigger("showTagCleanupPanel");
    EXPECT_TRUE(m_controller->tagPanelIsVisible());
    auto* toolbar = window().findChild<TagEditingToolbar*>();
    ASSERT_TRUE(toolbar);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->findChildren<TagEditingButton*>().size(), 2);
    expectControls(window(), {"RegionSelectableTableView", "HVXThemeTableHeaderView"});
    EXPECT_EQ(toolbar->collectionLabel().text(), database->libraryCollection()->name());
    checkBothLooks(window(), QStringLiteral("tour-tag-editor"));
    // Edit > Undo (Ctrl+Z) takes back the tag table's last cell edit.
    auto* tags = qobject_cast<TagEditingTableModel*>(
        window().findChild<RegionSelectableTableView*>()->model());
    ASSERT_TRUE(tags);
    // The table fills after the panel has opened. The index is taken only once the row exists, as
    // an index into an empty model would be invalid, and the tag's text may arrive later still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tags->rowCount() == 1; }));
    const QModelIndex title = tags->index(0, tags->columnOfIdentifier(QStringLiteral("Title")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return title.data().toString() == "Night Drive"; }));
    // The edit goes through the model as a cell editor would send it, which leaves a step for undo
    // to take back and redo to apply again.
    ASSERT_TRUE(tags->setData(title, QStringLiteral("Day Drive"), Qt::EditRole));
    EXPECT_EQ(title.data().toString(), QStringLiteral("Day Drive"));
    trigger("undo");
    EXPECT_EQ(title.data().toString(), QStringLiteral("Night Drive"));
    trigger("redo");
    EXPECT_EQ(title.data().toString(), QStringLiteral("Day Drive"));

    trigger("showPreferencesPanel");
    HVXPreferencesViewController& preferences = m_controller->preferences();
    const QStringList categories = preferences.categories();
    ASSERT_FALSE(categories.isEmpty());
    expectControls(*preferences.view(), {"HVXPreferencesTableView"});
    // The controls each page places, the page chosen by a click on its title in the list.
    const QHash<QString, QStringList> pageControls = {
        {"Send Feedback",
         {"HVXThemeTextView", "HVX8ShadowButton", "ActionTextField", "HVXSwitchButton",
          "HVX8Line"}},
        {"Update Tags", {"HVXSwitchButton", "HVX8PopupButton", "HVX8ShadowButton", "HVX8Line"}},
        {"Export Cue Points",
         {"HVXSwitchButton", "HVXThemeTextField", "HVX8ShadowButton", "HVX8Line"}},
        {"Rename Files", {"HVXSwitchButton", "HVX8PopupButton"}},
        {"Key Notation", {"HVX8PopupButton", "HVXSwitchButton"}},
        {"Tempo", {"HVXThemeTextField", "HVX8Stepper", "HVXSwitchButton", "HVX8PopupButton"}},
        {"Audio Player", {"HVX8PopupButton", "HVXSwitchButton"}},
        {"Display Options", {"HVXSwitchButton", "HVX8Line"}},
        {"About", {"ExpansionToolTipTextField"}},
    };
    HVXPreferencesTableView* sections = preferences.tableView();
    for (int row = 0; row < categories.size(); ++row) {
        SCOPED_TRACE(categories[row].toStdString());
        // A real click on the middle of the row tests the way from list to page, which setting the
        // row directly would skip.
        QTest::mouseClick(sections->viewport(), Qt::LeftButton, {},
                          sections->visualItemRect(sections->item(row)).center());
        QCoreApplication::processEvents();
        QWidget* page = preferences.tabView()->currentWidget();
        // Pages are named after their category, and the controller finds them by that name.
        ASSERT_EQ(page->objectName(), categories[row]);
        // A category without an entry above gives an empty list; its page is then checked for its
        // name and its contrast only.
        expectControls(*page, pageControls.value(categories[row]));
        checkBothLooks(window(), QStringLiteral("tour-preferences-%1").arg(row));
    }
    // The stack keeps all its pages as children, so both labels are found whichever page is
    // showing.
    const QLabel* version = window().findChild<QLabel*>(QStringLiteral("versionTextField"));
    const QLabel* copyright = window().findChild<QLabel*>(QStringLiteral("copyrightTextField"));
    ASSERT_TRUE(version && copyright);
    EXPECT_EQ(version->text(), QStringLiteral("Version 10.3.0 (Build 4828)"));
    // The owner sentence may open with the word itself, and the page must not put a second one
    // before it.
    EXPECT_FALSE(copyright->text().contains(QStringLiteral("Copyright Copyright")));
    EXPECT_TRUE(copyright->text().startsWith(QStringLiteral("Copyright 2009")));

    trigger("composeFeedback");
    QDialog* form = m_controller->feedbackForm();
    ASSERT_TRUE(form);
    // The form is a window of its own, so it is waited for and then checked by itself instead of
    // as part of the main window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }));
    expectControls(*form, {"FeedbackMessageView"});
    checkBothLooks(*form, QStringLiteral("tour-feedback-form"));
    form->close();

    trigger("showSoftwarePanel");
    QWidget* software = m_controller->softwarePopover();
    ASSERT_TRUE(software);
    EXPECT_TRUE(QTest::qWaitFor([&] { return software->isVisible(); }));
    EXPECT_EQ(software->findChildren<SoftwareButton*>().size(), 5);
    checkBothLooks(*software, QStringLiteral("tour-software"));
    // Hidden again so that it does not stay open over the main window when the test ends.
    software->hide();
}
