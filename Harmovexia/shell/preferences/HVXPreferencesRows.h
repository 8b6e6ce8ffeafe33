#pragma once
/*
 * The building blocks of the preferences pages, drawn with the themed controls.
 * - A page opens with its heading (Jost-Medium 20 in the heading colour) over a separator line;
 *   a section inside it with a smaller heading over its own line.
 * - A row has a title column 200 points wide (titles longer than that wrap within it) and its
 *   control beside it: an on/off switch, a flat pop-up button, or any widget given.
 * - Buttons are the flat HVX8 push buttons; texts that act as links are action text fields.
 * Headings carry the object name "heading", so that the page can recolour them on a look change.
 */
#include <QString>
#include <QStringList>

class ActionTextField;
class HVX8PopupButton;
class HVX8ShadowButton;
class HVXSwitchButton;
class QBoxLayout;
class QLabel;
class QWidget;

namespace HVXPreferencesRows {

constexpr int kTitleColumnWidth = 200;

QLabel* addHeading(QBoxLayout& layout, const QString& title, int pointSize);
void colourHeading(QLabel& heading);
void addSection(QBoxLayout& layout, const QString& title);
// The row's title label followed by control (and the rest of the row left empty).
void addRow(QBoxLayout& layout, const QString& title, QWidget* control);
HVXSwitchButton* addSwitch(QBoxLayout& layout, const QString& title,
                           const QString& name = QString());
HVX8PopupButton* addPopup(QBoxLayout& layout, const QString& title, const QStringList& titles);
HVX8ShadowButton* makeButton(const QString& title, const QString& name = QString());
ActionTextField* makeLink(const QString& title);

}  // namespace HVXPreferencesRows
