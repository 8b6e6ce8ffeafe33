/*
 * Decides whether the licence agreement must be shown, and runs the dialog that asks for it.
 * showEULA() repeats the dialog until the user agrees or confirms the refusal, and stores the
 * accepted version that shouldShowEULA() compares. The controller holds no state of its own; what
 * is remembered lives in the user defaults.
 */
#include "HVXEULAController.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/foundation/HVXUserDefaults.h"

bool HVXEULAController::shouldShowEULA() {
    // Any difference asks again, so raising kEULAVersion from 1 to 2 brings the agreement back for
    // users who accepted 1. A change of agreementText() alone does not.
    return HVXUserDefaults::standardUserDefaults().integerForKey(HVXEULAAcceptedVersionKey) !=
           kEULAVersion;
}

HVXEULAController& HVXEULAController::sharedController() {
    static HVXEULAController controller;
    return controller;
}

QString HVXEULAController::agreementText() {
    return QStringLiteral(
        "<h3>Harmovexia End-User Licence Agreement</h3>"
        "<p>Harmovexia is licensed to you, not sold. You may install and use it on computers "
        "that you own or control, for your own musical work.</p>"
        "<p>Harmovexia analyses audio files that you choose. It changes a file's tags or name only "
        "when you ask it to in the preferences. Keep backups of your music.</p>"
        "<p>Usage statistics are sent only when you opt in, and only to the address named in the "
        "settings.</p>"
        "<p>The software is provided as is, without warranty of any kind. To the extent the law "
        "allows, the makers are not liable for any damage arising from its use.</p>");
}

namespace {

// Refusing ends the program, so it is asked once more; Return and Escape go back to the agreement.
bool confirmRefusal(QWidget* parent) {
    QMessageBox question(QMessageBox::Warning, QStringLiteral("License Agreement"),
                         QStringLiteral("Harmovexia will quit if you do not agree to the licence "
                                        "agreement."),
                         QMessageBox::NoButton, parent);
    QPushButton* quit = question.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    // Buttons in a dialog are auto-default, so a focused Quit would otherwise take Return.
    quit->setAutoDefault(false);
    QPushButton* back = question.addButton(QStringLiteral("Back"), QMessageBox::RejectRole);
    question.setDefaultButton(back);
    question.setEscapeButton(back);
    question.exec();
    // Escape or closing the box counts as clicking Back, so it gives false.
    return question.clickedButton() == quit;
}

}  // namespace

bool HVXEULAController::showEULA() {
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("License Agreement"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(
        QStringLiteral("Please read and agree to the licence agreement to use Harmovexia."));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* text = new QTextBrowser;
    text->setHtml(agreementText());
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox;
    // Not auto-default, so that Return does not disagree while this button has the focus.
    buttons->addButton(QStringLiteral("Disagree"), QDialogButtonBox::RejectRole)
        ->setAutoDefault(false);
    QPushButton* agree = buttons->addButton(QStringLiteral("Agree"), QDialogButtonBox::AcceptRole);
    agree->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(520, 420);
    // Gives the first key press to Agree instead of the text browser.
    agree->setFocus();
    bool accepted = false;
    // The comparison is made first and its result stored. Rejecting only hides the dialog, so the
    // same one can be shown again: Disagree, Back, Agree runs it twice and ends with true, while
    // Disagree, Quit leaves by the break with false.
    while (!(accepted = dialog.exec() == QDialog::Accepted)) {
        if (confirmRefusal(&dialog)) break;
    }
    if (accepted) {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        // Only an acceptance is stored; after a refusal the setting is unchanged and the next
        // launch asks again.
        defaults.setInteger(HVXEULAAcceptedVersionKey, kEULAVersion);
        defaults.synchronize();
    }
    return accepted;
}
