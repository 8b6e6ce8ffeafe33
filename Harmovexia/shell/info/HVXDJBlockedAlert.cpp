/*
 * Decides whether a failed cue-point export may be tried again, asking the user only when the
 * error is one of the blocked-file codes. The question goes through a replaceable presenter, or
 * the message box when none is set.
 */
#include "HVXDJBlockedAlert.h"

#include <QMessageBox>
#include <QPushButton>

#include "tags/HVXTag.h"

namespace HVXDJBlockedAlert {
namespace {

Choice presentAlert(const HVXError& error, QWidget* parent) {
    QMessageBox alert(QMessageBox::Warning, QString(), error.localizedDescription(),
                      QMessageBox::NoButton, parent);
    QPushButton* tryAgain = alert.addButton(QObject::tr("Try Again"), QMessageBox::AcceptRole);
    alert.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(tryAgain);
    alert.exec();
    // Leaving the box in any way other than Try Again, such as with Escape, counts as Cancel.
    return alert.clickedButton() == tryAgain ? Choice::TryAgain : Choice::Cancel;
}

Presenter& presenter() {
    static Presenter current;
    return current;
}

}  // namespace

bool isBlockedByDJProgram(const HVXError& error) {
    return error.domain() == HVXTagErrorDomain && error.code() >= 1000 && error.code() <= 1002;
}

bool alertUserOfFailureDueToExternalAppRunningDuringCuePointsExport(const HVXError& error,
                                                                    QWidget* parent) {
    if (!isBlockedByDJProgram(error)) return false;
    const Choice choice = presenter() ? presenter()(error, parent) : presentAlert(error, parent);
    if (choice == Choice::TryAgain) return true;
    // Both saves are dropped whichever program caused the error, as the error is not examined
    // further here.
    HVXTag::cancelSaveTraktorDB();
    HVXTag::cancelSaveRekordboxDB();
    return false;
}

Presenter setPresenter(Presenter replacement) {
    // Returning the old presenter lets the caller put it back afterwards.
    return std::exchange(presenter(), std::move(replacement));
}

}  // namespace HVXDJBlockedAlert
