/*
 * Builds rows of fixed-size controls in code. The constructor runs addSet once per copy; addSet
 * opens each labelled row through newRow and fills it with add, button or stateButton, which also
 * keep the running count. Widgets get the dialog as parent, so Qt deletes them with it. The public
 * pointers are rewritten by every set and end up at the last one. Label and field colours are
 * picked from HVXAppearance during construction, so the look has to be chosen before a gallery is
 * made.
 */
#pragma once
// A dialog holding every control of the HVX8 family in its states, for the tests and the
// benchmark; copies repeats the whole set.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Harmovexia/tests/support/HVXCellView.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/hvx8/HVX8ColoredButton.h"
#include "Harmovexia/theme/hvx8/HVX8DialogBackgroundView.h"
#include "Harmovexia/theme/hvx8/HVX8FontTextFieldCell.h"
#include "Harmovexia/theme/hvx8/HVX8IconView.h"
#include "Harmovexia/theme/hvx8/HVX8Line.h"
#include "Harmovexia/theme/hvx8/HVX8PlayButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8PlayPauseButton.h"
#include "Harmovexia/theme/hvx8/HVX8PopupButton.h"
#include "Harmovexia/theme/hvx8/HVX8SegmentedControl.h"
#include "Harmovexia/theme/hvx8/HVX8ShadowButton.h"
#include "Harmovexia/theme/hvx8/HVX8ShadowView.h"
#include "Harmovexia/theme/hvx8/HVX8SmallButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8StateButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"
#include "Harmovexia/theme/hvx8/HVX8TextButtonCell.h"
#include "Harmovexia/theme/hvx8/IconStringButtonCell.h"
#include "Harmovexia/theme/hvx8/TabButtonCell.h"
#include "Harmovexia/theme/hvx8/TagEditingButton.h"

// Material Icons and FontAwesome code points used as marks.
inline constexpr char16_t kHVX8RadioOn = 0xE837;
inline constexpr char16_t kHVX8RadioOff = 0xE836;
inline constexpr char16_t kHVX8CheckOn = 0xF046;
inline constexpr char16_t kHVX8CheckOff = 0xF096;
inline constexpr char16_t kHVX8MusicNote = 0xE405;

// Pressed and Disabled exclude each other here: setLook turns the value into a down flag and an
// enabled flag, and Normal means up and enabled.
enum class HVX8Look { Normal, Pressed, Disabled };

class HVX8Gallery : public HVX8DialogBackgroundView {
public:
    explicit HVX8Gallery(int copies = 1) {
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(10);
        // With zero or fewer copies the loop does not run, so the count stays 0 and the public
        // pointers stay null.
        for (int copy = 0; copy < copies; ++copy) addSet(*rows);
    }

    // One set adds 44: this includes the six row labels and the horizontal separator, but not the
    // HVX8ShadowView at the bottom. Two copies give 88.
    int controlCount() const { return m_controls; }

    // These point at child widgets owned by the dialog and must not be used after it is destroyed.
    // Tests reach into the gallery through them.
    HVX8ShadowButton* shadowButton = nullptr;
    HVX8PlayPauseButton* pauseButton = nullptr;
    HVX8Stepper* stepper = nullptr;
    HVX8SegmentedControl* segmented = nullptr;

private:
    // Returns the widget with its own type, so a caller can go on configuring it in the same
    // expression. A default QSize is invalid and leaves the size to the layout. Adding a widget by
    // another path means counting it by hand.
    template <class Widget>
    Widget* add(QHBoxLayout& row, Widget* widget, QSize size = {}) {
        if (size.isValid()) widget->setFixedSize(size);
        row.addWidget(widget);
        ++m_controls;
        return widget;
    }

    // Sets both flags every time, so the result does not depend on the look the button had before.
    static void setLook(HVXCellButton& button, HVX8Look look) {
        button.setDown(look == HVX8Look::Pressed);
        button.setEnabled(look != HVX8Look::Disabled);
    }

    // The title is set while the cell is still held here; after the move the button owns it, and
    // callers get at it through cellAs.
    template <class Cell>
    HVXCellButton* button(QHBoxLayout& row, const QString& title, HVX8Look look, QSize size) {
        auto cell = std::make_unique<Cell>();
        cell->setTitle(title);
        auto* made = add(row, new HVXCellButton(std::move(cell), this), size);
        setLook(*made, look);
        return made;
    }

    // The row has no parent until addLayout hands it to the column, which then owns it; that is
    // why the returned reference stays valid. The label goes through add and so counts as a
    // control.
    QHBoxLayout& newRow(QVBoxLayout& rows, const QString& label) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto cell = std::make_unique<HVX8FontTextFieldCell>();
        cell->setStringValue(label);
        // Read once, while the row is built; this colour is not updated if the look changes later.
        cell->setTextColor(HVXAppearance::usingDarkMode() ? Qt::white : Qt::black);
        cell->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 15));
        add(*row, new HVXCellView(std::move(cell), this), QSize(90, 30));
        rows.addLayout(row);
        return *row;
    }

    void addSet(QVBoxLayout& rows) {
        const QSize wide(110, 30);
        QHBoxLayout& buttons = newRow(rows, QStringLiteral("Buttons"));
        shadowButton = add(buttons, new HVX8ShadowButton(this), wide);
        shadowButton->cellAs<HVX8ButtonCell>().setTitle(QStringLiteral("Add Files"));
        button<HVX8ButtonCell>(buttons, QStringLiteral("Pressed"), HVX8Look::Pressed, wide);
        button<HVX8ButtonCell>(buttons, QStringLiteral("Disabled"), HVX8Look::Disabled, wide);
        button<HVX8ButtonCell>(buttons, QStringLiteral("Top only"), HVX8Look::Normal, wide)
            ->cellAs<HVX8ButtonCell>()
            .setRoundTopOnly(true);
        // A reference into the cell owned by the button, valid as long as the button lives.
        auto& icon =
            button<IconStringButtonCell>(buttons, QStringLiteral("Play"), HVX8Look::Normal, wide)
                ->cellAs<IconStringButtonCell>();
        icon.setIconString(QString(QChar(HVX8PlayButtonCell::kPlayGlyph)));
        // The stretch takes up the spare width, which keeps the fixed-size controls packed at the
        // left.
        buttons.addStretch();

        QHBoxLayout& glyphs = newRow(rows, QStringLiteral("Glyphs"));
        // The first of the pair shows pause and is the one kept for the tests; the second shows
        // play and is not remembered.
        pauseButton = add(glyphs, new HVX8PlayPauseButton(this), QSize(30, 30));
        pauseButton->setShowPause(true);
        add(glyphs, new HVX8PlayPauseButton(this), QSize(30, 30))->setShowPause(false);
        for (const HVX8Look look : {HVX8Look::Normal, HVX8Look::Pressed, HVX8Look::Disabled}) {
            // The title is a placeholder that is not drawn as text, but it has to be non-empty,
            // because this cell gives an empty attributed title for an empty one.
            HVXCellButton* play =
                button<HVX8PlayButtonCell>(glyphs, QStringLiteral("x"), look, QSize(30, 30));
            play->cellAs<HVX8PlayButtonCell>().setFont(
                HVXFonts::shared().fontOrSystemFont(QStringLiteral("MaterialIcons-Regular"), 20));
            // Must come before setChecked, which Qt ignores on a button that is not checkable.
            play->setCheckable(true);
            play->setChecked(look == HVX8Look::Pressed);
        }
        add(glyphs, new HVX8IconView(this), QSize(70, 60))
            ->setIconString(QString(QChar(kHVX8MusicNote)));
        glyphs.addStretch();

        QHBoxLayout& text = newRow(rows, QStringLiteral("Text"));
        for (const HVX8Look look : {HVX8Look::Normal, HVX8Look::Pressed, HVX8Look::Disabled})
            button<HVX8TextButtonCell>(text, QStringLiteral("Text"), look, QSize(60, 30));
        for (const HVX8Look look : {HVX8Look::Normal, HVX8Look::Pressed, HVX8Look::Disabled})
            button<TabButtonCell>(text, QStringLiteral("Browse"), look, QSize(80, 30));
        text.addStretch();

        QHBoxLayout& small = newRow(rows, QStringLiteral("Small"));
        for (const HVX8Look look : {HVX8Look::Normal, HVX8Look::Pressed, HVX8Look::Disabled})
            button<HVX8SmallButtonCell>(small, QStringLiteral("Small"), look, QSize(70, 24));
        auto* colored = add(small, new HVX8ColoredButton(this), QSize(90, 26));
        colored->coloredCell().setTitle(QStringLiteral("Coloured"));
        colored->coloredCell().setTextColor(HVXColors::lightBlueColor());
        // One checked tag and one unchecked, each titled to match; the disabled tag below is
        // separate and not checkable.
        for (const bool on : {true, false}) {
            auto* tag = add(small, new TagEditingButton(this), QSize(80, 24));
            tag->tagEditingCell().setTitle(on ? QStringLiteral("On") : QStringLiteral("Tag"));
            tag->setCheckable(true);
            tag->setChecked(on);
        }
        auto* disabled = add(small, new TagEditingButton(this), QSize(80, 24));
        disabled->tagEditingCell().setTitle(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        small.addStretch();

        QHBoxLayout& choice = newRow(rows, QStringLiteral("Choice"));
        // Two looks times two check states times two kinds of mark give eight buttons. stateButton
        // counts them but leaves it to this loop to put them in the row.
        for (const HVX8Look look : {HVX8Look::Normal, HVX8Look::Disabled}) {
            for (const bool on : {true, false}) {
                choice.addWidget(stateButton(std::make_unique<HVX8RadioButtonCell>(), kHVX8RadioOn,
                                             kHVX8RadioOff, on, look));
                choice.addWidget(stateButton(std::make_unique<HVX8CheckButtonCell>(), kHVX8CheckOn,
                                             kHVX8CheckOff, on, look));
            }
        }
        choice.addStretch();

        QHBoxLayout& pick = newRow(rows, QStringLiteral("Pick"));
        // Three segments of 76 take 228 of the 240 points. The tests work out click and pixel
        // positions from the 76, so both have to change together.
        segmented = add(pick, new HVX8SegmentedControl(this), QSize(240, 26));
        for (const char* label : {"Key", "Tempo", "Energy"})
            segmented->cell().addSegment(QString::fromLatin1(label), 76);
        // Starts on the middle segment, so a click on the last one is a real change and has a
        // selection to clear.
        segmented->cell().selectSegment(1);
        auto* popup = add(pick, new HVX8PopupButton(this), QSize(130, 26));
        popup->addItems({QStringLiteral("Keywheel keys"), QStringLiteral("Musical keys")});
        stepper = add(pick, new HVX8Stepper(this), QSize(20, 30));
        // The stepper test counts from this value: 5 goes down to 4 and back up to 5.
        stepper->setValue(5);
        auto* line = add(pick, new HVX8Line(this), QSize(10, 30));
        // Each set has two HVX8Line widgets; the object name tells this upright one, 10 by 30,
        // from the separator below.
        line->setObjectName(QStringLiteral("vertical line"));
        auto field = std::make_unique<HVX8FontTextFieldCell>();
        field->setStringValue(QStringLiteral("Lines of this field are at most 14 points high."));
        // The 44 point frame is a little over three such lines high, and the text is long for a
        // width of 170.
        field->setMaxLineHeight(14);
        field->setTextColor(HVXAppearance::usingDarkMode() ? Qt::white : Qt::black);
        add(pick, new HVXCellView(std::move(field), this), QSize(170, 44));
        pick.addStretch();

        // Goes straight into the column with only its height fixed, so it can stretch across the
        // dialog. It bypasses add, hence the separate increment.
        auto* separator = new HVX8Line(this);
        separator->setFixedHeight(6);
        rows.addWidget(separator);
        ++m_controls;
        rows.addWidget(new HVX8ShadowView(this));
    }

    // Makes a checkable button with an on and an off glyph. Both glyphs and the title are set
    // before the cell is moved into the button. The caller must add the result to a layout.
    HVXCellButton* stateButton(std::unique_ptr<HVX8StateButtonCell> cell, char16_t on, char16_t off,
                               bool checked, HVX8Look look) {
        cell->setOnIconString(QString(QChar(on)));
        cell->setOffIconString(QString(QChar(off)));
        // The title follows the look, not the check state: an enabled button reads "On" whether or
        // not it is checked.
        cell->setTitle(look == HVX8Look::Disabled ? QStringLiteral("Off") : QStringLiteral("On"));
        auto* made = new HVXCellButton(std::move(cell), this);
        made->setFixedSize(80, 22);
        made->setCheckable(true);
        made->setChecked(checked);
        setLook(*made, look);
        ++m_controls;
        return made;
    }

    int m_controls = 0;
};
