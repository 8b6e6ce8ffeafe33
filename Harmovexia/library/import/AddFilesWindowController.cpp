/*
 * Asks in a modal dialog how to add files, with the answer travelling as the dialog's result code.
 * Each button stores its mode as a property, decide() passes it to done(), and showModalDialog()
 * returns what exec() yields.
 */
#include "AddFilesWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Harmovexia/library/import/HVXiTunesPlaylistWindowController.h"

AddFilesWindowController::AddFilesWindowController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AddFilesWindow"));
    setWindowTitle(tr("Add Files"));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(tr("How do you want to add files?"));
    layout->addWidget(question);
    auto* buttons = new QHBoxLayout;
    auto addChoice = [&](const QString& title, AddFilesMode mode) {
        auto* button = new QPushButton(title);
        button->setProperty("tag", int(mode));
        connect(button, &QPushButton::clicked, this, [this, button] { decide(button); });
        buttons->addWidget(button);
        return button;
    };
    // The default button, so Enter chooses files.
    addChoice(tr("ADD FILES OR FOLDERS"), AddFilesMode::Files)->setDefault(true);
    addChoice(addPlaylistButtonTitle(), AddFilesMode::Playlists);
    layout->addLayout(buttons);
}

int AddFilesWindowController::showModalDialog(QWidget* parent) {
    AddFilesWindowController dialog(parent);
    const int response = dialog.exec();
    // Codes outside 0 to 2 are mapped to Cancelled, so callers can cast the result to
    // AddFilesMode.
    return response >= 0 && response < 3 ? response : int(AddFilesMode::Cancelled);
}

// Upper-cases after filling in the name: untranslated, "Music Library" gives "ADD MUSIC LIBRARY
// PLAYLIST".
QString AddFilesWindowController::addPlaylistButtonTitle() {
    return tr("Add %1 playlist").arg(HVXiTunesPlaylistWindowController::musicAppName()).toUpper();
}

void AddFilesWindowController::decide(QObject* sender) {
    done(sender ? sender->property("tag").toInt() : int(AddFilesMode::Cancelled));
}

void AddFilesWindowController::reject() { done(int(AddFilesMode::Cancelled)); }
