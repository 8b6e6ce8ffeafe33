// The player bar as a DJ meets it: assembled offscreen, driven with real clicks, in both looks.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include "HVXControlsTestSupport.h"
#include "Harmovexia/theme/AddFilesButton.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/HVXAudioControlsView.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXKeywheelView.h"
#include "Harmovexia/theme/HVXMainContentView.h"
#include "Harmovexia/theme/HVXSwitchButton.h"
#include "Harmovexia/theme/HVXVolumeButton.h"
#include "Harmovexia/theme/hvx8/HVX8PlayPauseButton.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// No layout places the label: the geometry is in the bar's coordinates, and the bar owns the label
// as its parent.
QLabel* addLabel(QWidget& bar, const QString& text, double points, QRect geometry) {
    auto* label = new QLabel(text, &bar);
    QFont font = HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), points);
    label->setFont(font);
    label->setGeometry(geometry);
    return label;
}

// The whole bar in a 760 by 280 root: the controls fill the top 80 and the keywheel pane the 200
// below. Geometry is fixed by hand, so the tests can rely on known sample points.
struct HVXPlayerBar {
    HVXPlayerBar() {
        root.resize(760, 280);
        bar = new HVXAudioControlsView(&root);
        bar->setGeometry(0, 0, 760, 80);
        analyzePlay = new HVX8PlayPauseButton(bar);
        analyzePlay->setGeometry(12, 20, 40, 40);
        browsePlay = new HVX8PlayPauseButton(bar);
        browsePlay->setGeometry(56, 20, 40, 40);
        root.setAnalyzePlayButton(analyzePlay);
        root.setBrowsePlayButton(browsePlay);
        time = addLabel(*bar, QStringLiteral("0:42"), 12, {110, 48, 60, 20});
        artist = addLabel(*bar, QStringLiteral("Artist Name"), 15, {110, 10, 140, 22});
        title =
            addLabel(*bar, QStringLiteral("<b>Title</b> of the song"), 15.5, {260, 10, 200, 24});
        tempo = addLabel(*bar, QStringLiteral("128.0"), 18, {260, 40, 80, 28});
        key = new BorderedTextField(std::make_unique<BorderedKeyTextFieldCell>(), bar);
        // The cast is not checked at run time. It holds because the field was built just above
        // with a BorderedKeyTextFieldCell, and must change together with that cell type.
        static_cast<BorderedKeyTextFieldCell&>(key->cell()).setEditorController([] {
            return QStringLiteral("8A");
        });
        key->setText(QStringLiteral("8A"));
        key->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 12));
        key->setGeometry(350, 42, 44, 24);
        volume = new HVXVolumeButton(bar);
        volume->setGeometry(420, 26, 30, 24);
        auto* slider = new QSlider(Qt::Vertical);
        slider->resize(30, 100);
        volume->setVolumeView(slider);
        // The same key that the tests write in the user defaults, so they can change the volume
        // without touching the slider.
        volume->setPreferencesKey(QStringLiteral("volume"));
        toggle = new HVXSwitchButton(bar);
        toggle->setOnTitle(QStringLiteral("SYNC"));
        toggle->setOffTitle(QStringLiteral("OFF"));
        // Room on both sides: titles outside the widget would be clipped.
        toggle->setGeometry(QRect(QPoint(460, 30), toggle->sizeHint() + QSize(30, 0)));
        addFiles = new AddFilesButton(bar);
        addFiles->addFilesCell().setTitle(QStringLiteral("Add Files"));
        addFiles->setGeometry(630, 22, 110, 34);
        pane = new HVXThemeView(&root);
        pane->setGeometry(0, 80, 760, 200);
        host = new HVXKeywheelView(pane);
        // Centred in the pane: (760 - 220) / 2 = 270. The wheel is centred in the host in the same
        // way, (220 - 100) / 2 = 60, and covers only the upper half of its height.
        host->setGeometry(270, 0, 220, 200);
        wheel = new HVXFakeKeywheel(host);
        wheel->setGeometry(60, 0, 100, 100);
        host->setKeywheelControl(wheel);
        // Shown last, so the first exposure already has every control in place.
        root.show();
    }

    // The only widget held by value. The pointers below are set in the constructor, point at
    // widgets inside root and must not be deleted by a test.
    HVXMainContentView root;
    HVXAudioControlsView* bar;
    HVX8PlayPauseButton* analyzePlay;
    HVX8PlayPauseButton* browsePlay;
    QLabel* time;
    QLabel* artist;
    QLabel* title;
    QLabel* tempo;
    BorderedTextField* key;
    HVXVolumeButton* volume;
    HVXSwitchButton* toggle;
    AddFilesButton* addFiles;
    HVXThemeView* pane;
    HVXKeywheelView* host;
    HVXFakeKeywheel* wheel;
};

// Adds nothing of its own; setLook and the rest of the set-up come from HVX8Test.
class HVXPlayerBarTest : public HVX8Test {};

// One bar goes through all the steps in turn, so state carries over from one to the next. A new
// step has to leave the pop-up closed and the filter as the later steps expect them.
TEST_F(HVXPlayerBarTest, ADJDrivesTheBarWithRealClicks) {
    // Declared before the bar, so it is destroyed after it and outlives the controls. Its flags
    // are changed later, while the bar is in use.
    HVXFakeApplicationDelegate delegate;
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    // Starts at full volume so that the later 0.5 is a real change.
    defaults.setFloat(QStringLiteral("volume"), 1.0f);
    HVXPlayerBar player;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player.root));

    // The volume pop-up opens centred under the button.
    QTest::mouseClick(player.volume, Qt::LeftButton);
    HVXVolumeWindow* popup = player.volume->volumeWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    // The pop-up is a window of its own, so the button's rectangle is moved to screen coordinates
    // before the two are compared.
    const QRect button(player.volume->mapToGlobal(QPoint(0, 0)), player.volume->size());
    // Integer centres are rounded, so an odd difference between the two widths can put them one
    // pixel apart.
    EXPECT_NEAR(popup->geometry().center().x(), button.center().x(), 1);
    // QRect::bottom() is the last row inside, hence the 1. A button 24 high with its top at 100
    // has its bottom at 123, and the pop-up starts at 124.
    EXPECT_EQ(popup->geometry().top(), button.bottom() + 1);

    // The slider's setting shows at once as two waves.
    defaults.setFloat(QStringLiteral("volume"), 0.5f);
    EXPECT_EQ(HVXWaveCount(*player.volume), 2);

    // A click outside the pop-up closes it.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->rect().bottomRight() + QPoint(40, 40));
    // The click went to the pop-up itself with a point 40 beyond its corner, which is how Qt hands
    // an outside click to an open popup window.
    EXPECT_FALSE(popup->isVisible());

    // The switch flips, sends its action and its knob slides to the other end.
    int switched = 0;
    QObject::connect(player.toggle, &QAbstractButton::clicked, [&] { ++switched; });
    // Read before the click, as the knob moves over time. The wait further down lets the slide
    // finish before the ends are compared.
    const QRectF knobBefore = player.toggle->knobRect();
    QTest::mouseClick(player.toggle, Qt::LeftButton, {},
                      player.toggle->trackRect().center().toPoint());
    EXPECT_EQ(switched, 1);
    EXPECT_TRUE(player.toggle->isChecked());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return player.toggle->knobRect() == player.toggle->restingKnobRect(); }));
    EXPECT_GT(player.toggle->knobRect().left(), knobBefore.left()) << "on is to the right";

    // With an update required, adding files explains why nothing is analysed.
    delegate.updateRequired = true;
    QTest::mouseClick(player.addFiles, Qt::LeftButton);
    EXPECT_EQ(player.addFiles->helpText(),
              QStringLiteral("An update is required to analyze new files. Please click the "
                             "Update button to begin."));
    // Qt shows tool tips for the whole application, so one still up is taken down before the next
    // steps.
    QToolTip::hideText();

    // Selecting 8A on the wheel brings the pill; pressing the host clears the filter.
    QTest::mouseClick(player.wheel, Qt::LeftButton);
    EXPECT_EQ(player.host->selectedKeys(), QStringList{QStringLiteral("8A")});
    const QRectF pillRect = player.host->pillRect(QRectF(player.host->rect()));
    const QPoint pill = pillRect.center().toPoint();
    // Three pixels in from the left end at mid height, so the sample falls on the pill's fill,
    // away from its centre and its outermost edge.
    const QPoint pillEdge(int(pillRect.left()) + 3, pill.y());
    EXPECT_EQ(HVX8RenderWidget(*player.host).pixelColor(pillEdge),
              HVXColors::lightGrayBackgroundColor());
    // Kept as a starting value, so that only the search caused by clearing the filter is counted.
    const int searches = player.wheel->searches;
    QTest::mouseClick(player.host, Qt::LeftButton, {}, pill);
    EXPECT_TRUE(player.host->selectedKeys().isEmpty());
    EXPECT_EQ(player.wheel->searches, searches + 1);
    // Full transparency shows that the host paints nothing at this spot once no key is selected.
    EXPECT_EQ(HVX8RenderWidget(*player.host).pixelColor(pillEdge).alpha(), 0);
}

TEST_F(HVXPlayerBarTest, BothLooksReadAsThePaletteSays) {
    HVXUserDefaults::standardUserDefaults().setFloat(QStringLiteral("volume"), 0.5f);
    HVXPlayerBar player;
    player.wheel->setSelectedKeys({QStringLiteral("8A")});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        const QImage bar = HVX8RenderWidget(*player.bar);
        // Plain background: the lowest controls, the time and tempo labels, end at 48 + 20 = 68
        // and 40 + 28 = 68, so row 75 lies below all of them.
        EXPECT_EQ(bar.pixelColor(200, 75),
                  dark ? HVXColors::darkBackgroundColor() : HVXColors::gray0());
        const QColor text = dark ? Qt::white : Qt::black;
        // Read from the palette, because pixels of drawn text are blended at their edges and would
        // not give one exact colour.
        EXPECT_EQ(player.artist->palette().color(QPalette::WindowText), text);
        EXPECT_EQ(player.tempo->palette().color(QPalette::WindowText), text);
        // The title was written with a b tag and no font-weight. Finding that word shows the text
        // was rewritten as styled HTML and that the bold part survived.
        EXPECT_TRUE(player.title->text().contains(QStringLiteral("font-weight")));
        // The key field keeps its black text on the key colour.
        const QImage key = HVX8RenderWidget(*player.key);
        // The expected colour has no dark variant: it depends on the key alone and must be the
        // same in both passes.
        EXPECT_EQ(key.pixelColor(3, 3), HVXColors::keyColor(QStringLiteral("8A")));
        // The switch is never clicked here, so its knob rests at the left and must be missed. For
        // a track at x 10 the centre is 31.5 and the sample column 31 - 4 = 27, just where the
        // knob, from 13 to 27, ends.
        const QPointF trackCenter = player.toggle->trackRect().center();
        EXPECT_EQ(HVX8RenderWidget(*player.toggle)
                      .pixelColor(int(trackCenter.x()) - 4, int(trackCenter.y())),
                  dark ? HVXColors::darkTextClickedColor() : HVXColors::lightGrayColor());
        HVXSaveScreenshot(player.root, dark ? QStringLiteral("player-bar-dark")
                                            : QStringLiteral("player-bar-light"));
    }
}

}  // namespace
