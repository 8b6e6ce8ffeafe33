/*
 * Turns a finished click into a question to the application delegate and shows the answer as a
 * tool tip. The press handler stores the point where the tip will appear, the release handler
 * decides whether the press became a click, and checkAfterClick() picks the message.
 */
#include "AddFilesButton.h"

#include <QMouseEvent>
#include <QToolTip>

#include "HVXApplicationDelegate.h"

AddFilesButton::AddFilesButton(QWidget* parent)
    : HVX8ShadowButton(std::make_unique<AddFilesButtonCell>(), parent) {}

void AddFilesButton::mousePressEvent(QMouseEvent* event) {
    m_pressPoint = event->position().toPoint();
    HVX8ShadowButton::mousePressEvent(event);
}

void AddFilesButton::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before the base class handles the release, which may change the down state; a
    // release outside the button is no click.
    const bool click = isDown() && rect().contains(event->position().toPoint());
    HVX8ShadowButton::mouseReleaseEvent(event);
    if (click) checkAfterClick();
}

void AddFilesButton::checkAfterClick() {
    const HVXApplicationDelegate* delegate = HVXApplicationDelegate::current();
    if (!delegate) return;
    QString message;
    if (delegate->isApplicationUpdateRequired()) {
        message =
            tr("An update is required to analyze new files. Please click the Update button "
               "to begin.");
    } else if (delegate->isNetworkAvailable()) {
        m_helpText.clear();
        QToolTip::hideText();
        return;
    } else {
        message = tr("Please check that your internet connection is working, and try again.");
    }
    m_helpText = message;
    QToolTip::showText(mapToGlobal(m_pressPoint), message, this);
}
