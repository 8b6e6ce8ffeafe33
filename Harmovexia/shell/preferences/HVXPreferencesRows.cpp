/*
 * Builds labelled controls, headings, buttons and links in one style and puts most of them
 * straight into a box layout the caller passes in. Switches and pop-ups are made here and then
 * handed to addRow, so every row gets the same label column; section headings go through
 * addHeading in the same way. Widgets are created without a parent and get one from Qt once their
 * layout belongs to a widget. The button and link makers touch no layout, so their caller must
 * place or own the result.
 */
#include "HVXPreferencesRows.h"

#include <QBoxLayout>
#include <QLabel>

#include "Harmovexia/shell/preferences/HVXPreferencesTableView.h"
#include "Harmovexia/theme/ExpansionToolTipTextField.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXSwitchButton.h"
#include "Harmovexia/theme/hvx8/HVX8ButtonCell.h"
#include "Harmovexia/theme/hvx8/HVX8Line.h"
#include "Harmovexia/theme/hvx8/HVX8PopupButton.h"
#include "Harmovexia/theme/hvx8/HVX8ShadowButton.h"

namespace HVXPreferencesRows {

namespace {

constexpr int kPopupWidth = 220;
constexpr int kButtonHeight = 32;
constexpr int kButtonPadding = 32;

}  // namespace

QLabel* addHeading(QBoxLayout& layout, const QString& title, int pointSize) {
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), pointSize));
    colourHeading(*heading);
    layout.addWidget(heading);
    auto* line = new HVX8Line;
    line->setFixedHeight(1);
    layout.addWidget(line);
    return heading;
}

// The colour is picked once, from the mode in force at the call, so a later mode change needs
// another call. Editing a copy of the palette keeps its other roles.
void colourHeading(QLabel& heading) {
    QPalette palette = heading.palette();
    palette.setColor(QPalette::WindowText, HVXHeadingColor(HVXAppearance::usingDarkMode()));
    heading.setPalette(palette);
}

void addSection(QBoxLayout& layout, const QString& title) {
    layout.addSpacing(8);
    // The returned label is dropped here, so later access to it goes through its object name.
    addHeading(layout, title, 15);
}

// Control must not be null, as it is dereferenced for its accessible name.
void addRow(QBoxLayout& layout, const QString& title, QWidget* control) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* label = new QLabel(title);
    // Each row is a separate layout, so only this fixed width lines the controls up from row to
    // row.
    label->setFixedWidth(kTitleColumnWidth);
    label->setWordWrap(true);
    label->setBuddy(control);
    control->setAccessibleName(title);
    row->addWidget(label);
    row->addWidget(control);
    // The stretch takes the spare width, keeping label and control together at the leading edge.
    row->addStretch(1);
    layout.addLayout(row);
}

HVXSwitchButton* addSwitch(QBoxLayout& layout, const QString& title, const QString& name) {
    auto* control = new HVXSwitchButton;
    control->setObjectName(name);
    control->setFixedSize(control->sizeHint());
    addRow(layout, title, control);
    return control;
}

HVX8PopupButton* addPopup(QBoxLayout& layout, const QString& title, const QStringList& titles) {
    auto* popup = new HVX8PopupButton;
    // Each title is paired with its index: three titles get 0, 1 and 2, so reordering the list
    // changes which number goes with which title.
    for (int value = 0; value < titles.size(); ++value) popup->addItem(titles[value], value);
    popup->setFixedWidth(kPopupWidth);
    addRow(layout, title, popup);
    return popup;
}

HVX8ShadowButton* makeButton(const QString& title, const QString& name) {
    auto* button = new HVX8ShadowButton;
    button->setObjectName(name);
    auto& cell = button->cellAs<HVX8ButtonCell>();
    cell.setTitle(title);
    // White on the light blue reads at about 2.3:1; the dark blue reads at about 7:1.
    cell.setTitleColor(HVXColors::darkBlueColor());
    cell.setTitleColorDark(HVXColors::darkBlueColor());
    cell.setFont(HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Medium"), 13));
    button->setFixedHeight(kButtonHeight);
    // Measured after title and font are set; a hint 60 wide gives a minimum of 92.
    button->setMinimumWidth(button->sizeHint().width() + kButtonPadding);
    return button;
}

ActionTextField* makeLink(const QString& title) {
    auto* link = new ActionTextField(title);
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    link->setCursor(Qt::PointingHandCursor);
    // A link is a Tab stop like the buttons beside it.
    link->setFocusPolicy(Qt::StrongFocus);
    return link;
}

}  // namespace HVXPreferencesRows
