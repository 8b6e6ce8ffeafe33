#include "HVXEULAController.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/foundation/HVXUserDefaults.h"

bool HVXEULAController::shouldShowEULA() {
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
    buttons->addButton(QStringLiteral("Disagree"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Agree"), QDialogButtonBox::AcceptRole)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(520, 420);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (accepted) {
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        defaults.setInteger(HVXEULAAcceptedVersionKey, kEULAVersion);
        defaults.synchronize();
    }
    return accepted;
}
