// The themed text controls and the theme's start page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/ExpansionToolTipTextField.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXThemeTextField.h"
#include "Harmovexia/theme/HVXThemeTextView.h"
#include "Harmovexia/theme/HVXThemeWebView.h"
#include "Harmovexia/theme/hvx8/tests/HVX8TestSupport.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Drives the themed text widgets and the theme's start page, then reads back what a user would
// notice: text colours, rendered pixels, tool tips, focus and page text. Where the light or dark
// look decides the result, a test calls setLook before it reads the control. Tests that depend on
// real painting or keyboard focus show the window first and wait until it is exposed or active.
// The start page test also captures the log, because a refused resource is reported there.
class HVXTextControlsTest : public HVX8Test {};

TEST_F(HVXTextControlsTest, TheFieldColourTableIgnoresCustomColoursWhenDisabled) {
    HVXThemeTextFieldCell plain;
    HVXThemeTextFieldCell custom;
    const QColor lightCustom(0x11, 0x22, 0x33);
    const QColor darkCustom(0x44, 0x55, 0x66);
    custom.setLightColor(lightCustom);
    custom.setDarkColor(darkCustom);
    struct Row {
        const char* name;
        bool dark;
        bool enabled;
        bool highlighted;
        QColor plain;
        QColor custom;
    };
    // Running each row on both cells shows that a custom colour counts only when the field is
    // enabled and not highlighted. Disabled wins over highlighted: the dark disabled row is also
    // highlighted and still expects the divider colour.
    const Row rows[] = {
        {"light enabled", false, true, false, Qt::black, lightCustom},
        {"light highlighted", false, true, true, HVXColors::darkGray(), HVXColors::darkGray()},
        {"light disabled", false, false, false, HVXColors::lightGrayColor(),
         HVXColors::lightGrayColor()},
        {"dark enabled", true, true, false, Qt::white, darkCustom},
        {"dark highlighted", true, true, true, HVXColors::lightGrayColor(),
         HVXColors::lightGrayColor()},
        {"dark disabled", true, false, true, HVXColors::darkDividerColor(),
         HVXColors::darkDividerColor()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setLook(row.dark);
        EXPECT_EQ(plain.textColor(row.enabled, row.highlighted), row.plain);
        EXPECT_EQ(custom.textColor(row.enabled, row.highlighted), row.custom);
        EXPECT_EQ(HVXThemeTextFieldCell::backgroundColor(),
                  row.dark ? HVXColors::dark2Color() : QColor(Qt::white));
    }

    // A field applies the rule, and again when it is disabled.
    setLook(false);
    HVXThemeTextField field;
    field.cell().setLightColor(lightCustom);
    field.applyColors();
    EXPECT_EQ(field.palette().color(QPalette::Text), lightCustom);
    // No second applyColors call follows, so the field itself must recolour when its enabled state
    // changes.
    field.setEnabled(false);
    EXPECT_EQ(field.palette().color(QPalette::Text), HVXColors::lightGrayColor());

    // The secure field keeps its text hidden, over its own rounded fill.
    setLook(true);
    HVXThemeSecureTextField secure;
    secure.resize(80, 22);
    secure.cell().setMaxLineHeight(14);
    secure.setText(QStringLiteral("secret"));
    EXPECT_EQ(secure.echoMode(), QLineEdit::Password);
    EXPECT_EQ(secure.palette().color(QPalette::Text), QColor(Qt::white));
    // In the 80 by 22 field, pixel (40, 1) is at the middle of the top edge and must carry the
    // fill, while the corner (0, 0) falls outside the rounding and must not be fully opaque.
    EXPECT_EQ(HVX8RenderWidget(secure).pixelColor(40, 1), HVXColors::dark2Color());
    EXPECT_EQ(HVX8RenderWidget(secure).pixelColor(0, 0).alpha() < 255, true);
}

// Pixels of image right of x that differ from the background colour.
int inkRightOf(const QImage& image, int x, const QColor& background) {
    // Counts exact mismatches, so a faintly smoothed glyph edge counts as much as a solid pixel.
    // Column x itself is included, and an x at or past the image width gives 0.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int column = x; column < image.width(); ++column)
            if (image.pixelColor(column, y) != background) ++ink;
    return ink;
}

TEST_F(HVXTextControlsTest, ThePlaceholderShowsOnlyWhileTheTextIsEmpty) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark);
        HVXThemeTextView view;
        view.resize(300, 80);
        view.setPlaceholderString(QStringLiteral("Tell us what happened"));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QColor background =
            dark ? HVXColors::darkBackgroundColor() : HVXColors::lightBackgroundColor();
        // Column 40 leaves out the left edge, where the typed letter and the text cursor sit. Ink
        // beyond it stands for the long placeholder, so the same measure must be above 0 now and
        // exactly 0 after the key press.
        EXPECT_GT(inkRightOf(view.grab().toImage(), 40, background), 0);
        HVXSaveScreenshot(view, dark ? QStringLiteral("text-view-placeholder-dark")
                                     : QStringLiteral("text-view-placeholder-light"));
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_I);
        EXPECT_EQ(inkRightOf(view.grab().toImage(), 40, background), 0);
    }
}

// A comment box is no place for tab characters: Tab and Shift+Tab leave it, as in a field.
TEST_F(HVXTextControlsTest, TabMovesOnFromTheTextView) {
    QWidget window;
    auto* before = new QLineEdit;
    auto* view = new HVXThemeTextView;
    auto* after = new QLineEdit;
    auto* layout = new QVBoxLayout(&window);
    // The braced list needs one common pointer type, hence the casts. Adding a widget to the
    // layout makes window its parent, which later deletes it.
    for (QWidget* each : {static_cast<QWidget*>(before), static_cast<QWidget*>(view),
                          static_cast<QWidget*>(after)})
        layout->addWidget(each);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    view->setFocus();
    QTest::keyClicks(view, "Set list");
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("Set list"));
}

TEST_F(HVXTextControlsTest, TheExpansionToolTipComesWhenNarrowedAndGoesWhenWidened) {
    ExpansionToolTipTextField field;
    const QString text = QStringLiteral("A rather long song title that needs room");
    field.resize(400, 30);
    field.show();
    field.setStringValue(text);
    EXPECT_TRUE(field.toolTip().isEmpty());
    field.resize(60, 30);
    EXPECT_EQ(field.toolTip(), text);
    field.resize(400, 30);
    EXPECT_TRUE(field.toolTip().isEmpty());
    // The width stays at 400, where the text fitted a moment ago, so the tool tip can return only
    // if the font change makes the field measure again.
    QFont large = field.font();
    large.setPointSizeF(60);
    field.setFont(large);
    EXPECT_EQ(field.toolTip(), text);
}

TEST_F(HVXTextControlsTest, TheKeyCellFillsWithTheKeyColourOnlyForAKnownKey) {
    int posts = 0;
    const HVXNotificationObserver observer = HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeKeyColorChangedNotification, nullptr, [&](const HVXNotification&) { ++posts; });
    struct Row {
        const char* name;
        bool hasEditor;
        QString key;
        bool dark;
        QColor fill;  // invalid: a border only
    };
    const Row rows[] = {
        {"8A light", true, QStringLiteral("8A"), false, HVXColors::keyColor(QStringLiteral("8A"))},
        {"8A dark", true, QStringLiteral("8A"), true, HVXColors::keyColor(QStringLiteral("8A"))},
        {"leading zero", true, QStringLiteral("08A"), false, {}},
        {"no key", true, QString(), true, {}},
        {"no editor", false, QString(), false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setLook(row.dark);
        BorderedKeyTextFieldCell cell;
        if (row.hasEditor) cell.setEditorController([key = row.key] { return key; });
        // The shown text is 8A in each row, so a difference in fill comes from the editor's key:
        // 08A, an empty key and no editor at all leave the border only.
        cell.setStringValue(QStringLiteral("8A"));
        EXPECT_EQ(cell.borderFillColor(), row.fill);
        // In this 44 by 24 image, (22, 21) lies inside the cell near its bottom and (22, 23) is in
        // the last row, where the border line runs.
        const QImage image = HVX8RenderCell(cell, {44, 24}, {});
        if (row.fill.isValid()) {
            // row.fill comes from keyColor itself, so comparing with it alone would miss a wrong
            // colour there; the literal pins the value.
            EXPECT_EQ(row.fill, QColor(0xF4, 0xB4, 0xE8));
            EXPECT_EQ(image.pixelColor(22, 21), row.fill);
            EXPECT_EQ(cell.attributedStringValue().runs().first().color, QColor(Qt::black));
        } else {
            EXPECT_EQ(image.pixelColor(22, 21).alpha(), 0);
            EXPECT_EQ(image.pixelColor(22, 23),
                      row.dark ? HVXColors::darkLineColor() : HVXColors::lineColor());
            EXPECT_EQ(cell.attributedStringValue().runs().first().color,
                      row.dark ? QColor(Qt::white) : QColor(Qt::black));
        }
    }
    // Each computation of the value posts once: one for the drawing and one or two checks a row.
    EXPECT_EQ(posts, 10);
}

TEST_F(HVXTextControlsTest, ABorderedFieldPaintsOnceForOneChange) {
    BorderedTextField field(std::make_unique<BorderedTextFieldCell>());
    field.resize(80, 24);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    // Made after the window is exposed, so the first paint is not counted. The wait after setText
    // runs the event loop long enough for a second, unwanted paint to arrive and be counted.
    HVXPaintCounter counter(field);
    field.setText(QStringLiteral("124.00"));
    QTest::qWait(100);
    EXPECT_EQ(counter.paints(), 1);
}

TEST_F(HVXTextControlsTest, AnActionFieldSendsItsActionOncePerPress) {
    ActionTextField field(QStringLiteral("Show all"));
    field.resize(80, 20);
    int actions = 0;
    QObject::connect(&field, &ActionTextField::action, [&](ActionTextField* sender) {
        EXPECT_EQ(sender, &field);
        ++actions;
    });
    QTest::mouseClick(&field, Qt::LeftButton);
    QTest::mouseClick(&field, Qt::LeftButton);
    EXPECT_EQ(actions, 2);
    EXPECT_FALSE(field.hasSelectedText());
}

// ASSERT needs a void function and returns from this helper only, so the calling test goes on
// after a failure. The file is closed when it goes out of scope.
void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

TEST_F(HVXTextControlsTest, TheStartPageLoadsTheLooksPageAndNothingFromOutside) {
    QTemporaryDir folder;
    const QString theme = HVXWriteThemeFolder(
        folder.filePath(QStringLiteral("Fixture.hvxtheme")),
        HVXThemePropertyList(QStringLiteral("<key>topURL</key><string>top.html</string>")));
    // This file really exists one level above the theme folder, so the page's ../secret.html leads
    // to it and a loader that followed the path would find it.
    writeFile(folder.filePath(QStringLiteral("secret.html")), "SECRET");
    writeFile(theme + QStringLiteral("/badge.png"), {});
    HVXWriteThemeImage(theme + QStringLiteral("/badge.png"), Qt::red);
    writeFile(theme + QStringLiteral("/top.html"),
              "<html><body><p>Light page</p><img src=\"badge.png\">"
              "<img src=\"http://127.0.0.1:9/remote.png\"><img src=\"../secret.html\">"
              "<script>document.write('ran')</script>"
              "<iframe src=\"../secret.html\"></iframe></body></html>");
    writeFile(theme + QStringLiteral("/top-dark.html"), "<p>Dark page</p>");

    HVXThemeManager manager(folder.path());
    HVXThemeWebView page(manager);
    page.resize(300, 200);
    // Capture begins before the theme is set, since setting it makes the page load. text() ends
    // the capture, so the string taken below covers the load and the layout.
    HVXCapturedLog log;
    manager.setCurrentTheme(HVXTheme::themeAtPath(theme));
    page.grab();  // images are read when the page is laid out
    const QString shown = page.toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Light page")));
    EXPECT_FALSE(shown.contains(QStringLiteral("SECRET")));
    EXPECT_FALSE(shown.contains(QStringLiteral("ran")));
    const QString logged = log.text();
    EXPECT_EQ(logged.count(QStringLiteral("http://127.0.0.1:9/remote.png")), 1);
    EXPECT_EQ(logged.count(QStringLiteral("/secret.html")), 1);
    EXPECT_FALSE(logged.contains(QStringLiteral("badge.png")));

    // Only the look changes here, not the theme, so the page must react to that by itself and load
    // top-dark.html.
    setLook(true);
    EXPECT_TRUE(page.toPlainText().contains(QStringLiteral("Dark page")));
    EXPECT_EQ(page.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(page.acceptDrops());
    EXPECT_FALSE(page.textInteractionFlags() & Qt::TextSelectableByMouse);
}

}  // namespace
