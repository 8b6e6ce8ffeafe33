// The controls of this family on one themed view, in both looks, for judging by eye. (The
// update button draws over the shared theme manager's image and is left out, so that the shared
// manager is first made by its own test.)
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>

#include "HVXControlsTestSupport.h"
#include "Harmovexia/theme/AddFilesButton.h"
#include "Harmovexia/theme/BorderedTextField.h"
#include "Harmovexia/theme/HVXBlendoraButton.h"
#include "Harmovexia/theme/HVXBox.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXMessageView.h"
#include "Harmovexia/theme/HVXThemeTextField.h"
#include "Harmovexia/theme/HVXThemeView.h"
#include "Harmovexia/theme/PaddedButton.h"
#include "tests/support/HVXScreenshots.h"

namespace {

class HVXControlsGalleryTest : public HVX8Test {};

TEST_F(HVXControlsGalleryTest, EveryControlDrawsInBothLooks) {
    // Lives on the stack and owns every control placed on it, so the controls made with new below
    // need no delete.
    HVXThemeView gallery;
    gallery.resize(520, 230);
    // Sets the parent first, because the geometry is meant relative to the gallery. setParent also
    // leaves a widget hidden; the controls appear because they are all placed before
    // gallery.show(), and one added later would need its own show().
    auto place = [&](QWidget* widget, QRect geometry) {
        widget->setParent(&gallery);
        widget->setGeometry(geometry);
        return widget;
    };
    auto* field = new HVXThemeTextField;
    field->setText(QStringLiteral("Themed field"));
    place(field, {12, 12, 150, 24});
    auto* secure = new HVXThemeSecureTextField;
    secure->setText(QStringLiteral("password"));
    place(secure, {176, 12, 150, 24});
    auto* disabled = new HVXThemeTextField;
    disabled->setText(QStringLiteral("Disabled field"));
    disabled->setEnabled(false);
    place(disabled, {340, 12, 150, 24});

    auto* plain = new BorderedTextField(std::make_unique<BorderedTextFieldCell>());
    plain->setText(QStringLiteral("124.00"));
    place(plain, {12, 50, 80, 28});
    auto* key = new BorderedTextField(std::make_unique<BorderedKeyTextFieldCell>());
    // The controller is a plain function that returns a fixed key, so the gallery needs no key
    // wheel. The cast is valid because the field was built with this cell type just above.
    static_cast<BorderedKeyTextFieldCell&>(key->cell()).setEditorController([] {
        return QStringLiteral("8A");
    });
    key->setText(QStringLiteral("8A"));
    place(key, {104, 50, 60, 28});

    auto* blendora = new HVXBlendoraButton;
    blendora->blendoraCell().setTitle(QStringLiteral("Check downbeat"));
    place(blendora, {176, 50, 150, 28});
    auto* gradient = new PaddedButton(std::make_unique<GradientButtonCell>());
    gradient->cellAs<GradientButtonCell>().setTitle(QStringLiteral("Analyze"));
    place(gradient, {340, 50, 90, 28});
    auto* addFiles = new AddFilesButton;
    addFiles->addFilesCell().setTitle(QStringLiteral("Add Files"));
    place(addFiles, {12, 96, 120, 32});
    auto* volume = new HVXVolumeButton;
    volume->setLightColor(HVXColors::lightGrayBackgroundColor());
    volume->setDarkColor(HVXColors::darkTextClickedColor());
    place(volume, {150, 98, 30, 24});

    auto* message = new HVXNetworkMessageView;
    // Both labels are children of the message view from the start, so their positions count from
    // its corner and they move along when it is placed.
    auto* title = new QLabel(QStringLiteral("No connection"), message);
    title->setGeometry(10, 6, 200, 20);
    auto* body = new QLabel(QStringLiteral("Please check your network."), message);
    body->setGeometry(10, 28, 240, 20);
    message->setMessageTitle(title);
    message->setMessageBody(body);
    place(message, {12, 144, 300, 56});
    place(new HVXBox, {12, 210, 496, 10});

    gallery.show();
    // Waits until the window system has shown the window, and ends the test if it does not, so no
    // picture is taken of a gallery that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Switches the look of the living controls instead of building new ones, so a control that
        // keeps its old colours shows up in the second picture.
        setLook(dark);
        const QImage image = gallery.grab().toImage();
        // This point lies in the gap between the rows that end at y 128 and the message view that
        // starts at y 144, so it shows the gallery's own background. A control placed over it
        // would break the check.
        EXPECT_EQ(image.pixelColor(500, 140),
                  dark ? HVXColors::darkBackgroundColor() : HVXColors::gray0());
        // The colour check above does not end the test, so the picture is saved even when the
        // background is wrong.
        HVXSaveScreenshot(
            gallery, dark ? QStringLiteral("controls-dark") : QStringLiteral("controls-light"));
    }
}

}  // namespace
