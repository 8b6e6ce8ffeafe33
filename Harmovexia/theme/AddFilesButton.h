#pragma once
/*
 * AddFilesButton: the add-files control, an HVX8 shadow button drawn by an AddFilesButtonCell.
 * After each click (press and release) it asks the application's delegate: when an update is
 * required it shows the update message as a tool-tip bubble at the press point; otherwise, with
 * the network down, the connection message; with the network up it removes any earlier bubble.
 * Without a delegate it does nothing more.
 */
#include "HVXGradientButtonCell.h"
#include "hvx8/HVX8ShadowButton.h"

class AddFilesButton : public HVX8ShadowButton {
    Q_OBJECT
public:
    explicit AddFilesButton(QWidget* parent = nullptr);

    AddFilesButtonCell& addFilesCell() const { return cellAs<AddFilesButtonCell>(); }
    // The bubble's text after the last click; empty when none is shown.
    QString helpText() const { return m_helpText; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void checkAfterClick();

    QPoint m_pressPoint;
    QString m_helpText;
};
