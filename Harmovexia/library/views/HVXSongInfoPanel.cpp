/*
 * Builds the song information window out of Qt widgets and switches it between usable and busy.
 * The constructor creates the controls as children of the dialog, sets them out as titled grid
 * rows above a row of buttons, and connects no signals, so what a control does is left to the code
 * that uses the panel. setBusy and reject share one flag: while it is set, the input controls are
 * disabled and the dialog refuses to be dismissed.
 */
#include "HVXSongInfoPanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Harmovexia/theme/hvx8/HVX8Stepper.h"

namespace {

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in a field
// could then trigger this button instead of OK.
QPushButton* cleanButton(QWidget* parent) {
    auto* button = new QPushButton(HVXSongInfoPanel::tr("Clean"), parent);
    button->setAutoDefault(false);
    button->setToolTip(HVXSongInfoPanel::tr("Remove key, tempo and energy"));
    return button;
}

QPushButton* plainButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

HVXSongInfoPanel::HVXSongInfoPanel(QWidget* parent)
    : QDialog(parent),
      nameField(new QLineEdit(this)),
      pathLabel(new QLabel(this)),
      firstKeyPopUp(new QComboBox(this)),
      secondKeyPopUp(new QComboBox(this)),
      tempoField(new QLineEdit(this)),
      tempoStepper(new HVX8Stepper(this)),
      artistField(new QLineEdit(this)),
      songField(new QLineEdit(this)),
      commentsField(new QLineEdit(this)),
      errorLabel(new QLabel(this)),
      changePathButton(plainButton(tr("Choose File..."), this)),
      cleanFileNameButton(cleanButton(this)),
      cleanTagArtistButton(cleanButton(this)),
      cleanTagSongButton(cleanButton(this)),
      cleanTagCommentsButton(cleanButton(this)),
      previousButton(plainButton(tr("Previous"), this)),
      nextButton(plainButton(tr("Next"), this)),
      cancelButton(plainButton(tr("Cancel"), this)),
      confirmButton(new QPushButton(tr("OK"), this)) {
    setWindowTitle(tr("Song Information"));
    confirmButton->setDefault(true);
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathLabel->setWordWrap(true);
    pathLabel->setMinimumWidth(420);
    errorLabel->setWordWrap(true);
    // A hidden widget takes no room in a layout, so the error row stays collapsed until the label
    // is shown.
    errorLabel->hide();
    tempoField->setMaximumWidth(64);
    tempoStepper->setFixedSize(tempoStepper->sizeHint());
    tempoStepper->setRange(0, 999);

    auto* grid = new QGridLayout;
    int row = 0;
    const auto addRow = [&](const QString& title, QWidget* field, QWidget* accessory) {
        grid->addWidget(new QLabel(title, this), row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(field, row, 1);
        if (accessory) grid->addWidget(accessory, row, 2);
        ++row;
    };
    addRow(tr("File name:"), nameField, cleanFileNameButton);
    addRow(tr("Location:"), pathLabel, changePathButton);
    addRow(tr("Key:"), firstKeyPopUp, nullptr);
    addRow(tr("Second key:"), secondKeyPopUp, nullptr);
    // The field and its stepper share a holder widget because addRow puts a single widget in the
    // middle column; the stretch keeps both at the left.
    auto* tempo = new QWidget(this);
    auto* tempoLayout = new QHBoxLayout(tempo);
    tempoLayout->setContentsMargins(0, 0, 0, 0);
    tempoLayout->addWidget(tempoField);
    tempoLayout->addWidget(tempoStepper);
    tempoLayout->addStretch();
    addRow(tr("Tempo:"), tempo, nullptr);
    addRow(tr("Artist:"), artistField, cleanTagArtistButton);
    addRow(tr("Title:"), songField, cleanTagSongButton);
    addRow(tr("Comments:"), commentsField, cleanTagCommentsButton);
    // Eight rows have been added by now, so row is 8: the error line sits below the comments and
    // spans columns 1 and 2.
    grid->addWidget(errorLabel, row, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previousButton);
    buttons->addWidget(nextButton);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirmButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
}

// The focus is read before the controls are disabled, because Qt takes it away from a disabled
// widget. A repeated call returns early, so a second setBusy(true) cannot overwrite the remembered
// control. Leaving the busy state enables every listed control; a caller that wants OK kept off
// must disable it afterwards, as HVXSongEditor::finishWrite does.
void HVXSongInfoPanel::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy) m_focusBeforeBusy = focusWidget();
    const QList<QWidget*> controls{nameField,
                                   firstKeyPopUp,
                                   secondKeyPopUp,
                                   tempoField,
                                   tempoStepper,
                                   artistField,
                                   songField,
                                   commentsField,
                                   changePathButton,
                                   cleanFileNameButton,
                                   cleanTagArtistButton,
                                   cleanTagSongButton,
                                   cleanTagCommentsButton,
                                   previousButton,
                                   nextButton,
                                   cancelButton,
                                   confirmButton};
    for (QWidget* control : controls) control->setEnabled(!busy);
    if (!busy && m_focusBeforeBusy) m_focusBeforeBusy->setFocus();
}

// QDialog sends both Escape and a close request through reject, so one test covers them. accept is
// not guarded here; it relies on OK being disabled.
void HVXSongInfoPanel::reject() {
    if (!m_busy) QDialog::reject();
}
