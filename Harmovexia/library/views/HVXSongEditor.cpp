/*
 * Runs the panel in which a song's file name, keys, tempo and tags are edited, working on the last
 * song of the controller's selection. startEditing fills the key pop-ups, loads the song with
 * readSongProperties and blocks in the panel's exec. Previous and Next save through
 * writeSongProperties and pass a step of the selection as its callback; the new selection comes
 * back through selectionChanged, which loads that song. Key and stepper changes go to
 * updateTextFields, which previews the resulting name and tags in the fields. m_writing holds off
 * a second save or a reload while a save runs.
 */
#include "HVXSongEditor.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "HVXSongInfoPanel.h"
#include "Harmovexia/analysisqueue/HVXAnalysisFile.h"
#include "Harmovexia/analysisqueue/SongTableObject.h"
#include "Harmovexia/formatting/HVXStringComparing.h"
#include "Harmovexia/formatting/HVXTempoFieldFormatter.h"
#include "Harmovexia/library/HVXSongEditorPreviews.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/songtags/HVXDataSong+TagsWriting.h"
#include "Harmovexia/songtags/TagItem.h"
#include "Harmovexia/songtags/TagItemManager.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/hvx8/HVX8Stepper.h"
#include "audiofile/HVXAudioFile.h"
#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tags/HVXTag.h"

namespace {

HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

// The text's extension, empty without one.
QString extensionOf(const QString& name) { return QFileInfo(name).suffix(); }

QString withExtension(const QString& base, const QString& extension) {
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

// The name without its extension, key and tempo parts.
QString strippedName(const QString& name) {
    // completeBaseName cuts at the last dot only, so "a.b.mp3" enters the key and tempo removal as
    // "a.b".
    return HVXStringByRemovingFileNameKeyTempo(QFileInfo(name).completeBaseName());
}

// "Artist - Title", or the one of them there is.
QString artistAndTitle(const QString& artist, const QString& title) {
    if (artist.isEmpty() || title.isEmpty()) return artist + title;
    return artist + QStringLiteral(" - ") + title;
}

// The text with a zero-width space between the characters of every word too long for a line, so
// that a long file name in a message wraps within the panel instead of widening it.
QString wrappableAnywhere(const QString& text) {
    constexpr qsizetype kLongestWord = 24;
    QString wrappable;
    qsizetype wordLength = 0;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary gives -1 past the end, which stops the loop, at once for an empty text.
    // Walking by grapheme keeps a letter and its combining marks together.
    for (qsizetype start = 0, end = characters.toNextBoundary(); end > 0;
         start = end, end = characters.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        wordLength = character.front().isSpace() ? 0 : wordLength + 1;
        // The first 24 characters of a word stay unbroken; in one of 30, the 25th to the 30th each
        // get a break before them.
        if (wordLength > kLongestWord) wrappable += QChar(0x200B);
        wrappable += character;
    }
    return wrappable;
}

QString chooseFileWithDialog(QWidget& panel, const QString& folder, const QStringList& types) {
    // Types "mp3" and "wav" give the filter "*.mp3 *.wav". A cancelled dialog returns an empty
    // string, which changePath takes as no change.
    QStringList patterns;
    for (const QString& type : types) patterns.append(QStringLiteral("*.") + type);
    QFileDialog dialog(&panel, QString(), folder,
                       HVXSongEditor::tr("Audio files (%1)").arg(patterns.join(QLatin1Char(' '))));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, HVXSongEditor::tr("Choose File"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

}  // namespace

HVXSongEditor::HVXSongEditor(HVXArrayController& controller, TagItemManager& tagItems,
                             QWidget* parentWindow)
    : m_controller(controller),
      m_tagItems(tagItems),
      m_panel(new HVXSongInfoPanel(parentWindow)),
      m_fileChooser(chooseFileWithDialog) {
    m_panel->tempoField->setValidator(new HVXTempoFieldFormatter(m_panel->tempoField));
    m_themedView = std::make_unique<HVXThemedView>(*m_panel, [this] { showFilePath(); });
    connectControls();
    connect(&m_controller, &HVXArrayController::selectionChanged, this,
            &HVXSongEditor::selectionChanged);
}

HVXSongEditor::~HVXSongEditor() {
    if (m_writing) {
        // The save hops to the main thread and its end puts the song back on failure: the main
        // thread serves events until it has ended.
        QEventLoop loop;
        connect(this, &HVXSongEditor::writeFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The themed view's callback, showFilePath, writes to the panel's labels, so the view goes
    // before the panel.
    m_themedView.reset();
    delete m_panel.data();
}

HVXSongInfoPanel& HVXSongEditor::panel() const { return *m_panel; }

void HVXSongEditor::connectControls() {
    HVXSongInfoPanel& panel = *m_panel;
    // activated comes from the user's choice alone, so the setCurrentIndex calls in
    // readSongProperties do not start changeKey.
    connect(panel.firstKeyPopUp, &QComboBox::activated, this, &HVXSongEditor::changeKey);
    connect(panel.secondKeyPopUp, &QComboBox::activated, this, &HVXSongEditor::changeKey);
    // valueChanged also follows a setValue from code, which is why the other methods block the
    // stepper's signals when they set it.
    connect(panel.tempoStepper, &HVX8Stepper::valueChanged, this, &HVXSongEditor::changeTempo);
    connect(panel.tempoField, &QLineEdit::textEdited, this, &HVXSongEditor::tempoTextChanged);
    connect(panel.tempoField, &QLineEdit::editingFinished, this,
            &HVXSongEditor::tempoEditingFinished);
    // textChanged, unlike textEdited, also reports setText, so Confirm follows names put in by the
    // previews and the clean button too.
    connect(panel.nameField, &QLineEdit::textChanged, this,
            [this] { m_panel->confirmButton->setEnabled(canEdit()); });
    connect(panel.changePathButton, &QPushButton::clicked, this, &HVXSongEditor::changePath);
    connect(panel.cleanFileNameButton, &QPushButton::clicked, this, &HVXSongEditor::cleanFileName);
    connect(panel.cleanTagArtistButton, &QPushButton::clicked, this,
            &HVXSongEditor::cleanTagArtist);
    connect(panel.cleanTagSongButton, &QPushButton::clicked, this, &HVXSongEditor::cleanTagSong);
    connect(panel.cleanTagCommentsButton, &QPushButton::clicked, this,
            &HVXSongEditor::cleanTagComments);
    connect(panel.previousButton, &QPushButton::clicked, this, &HVXSongEditor::editPrevious);
    connect(panel.nextButton, &QPushButton::clicked, this, &HVXSongEditor::editNext);
    connect(panel.cancelButton, &QPushButton::clicked, this, &HVXSongEditor::stopEditing);
    connect(panel.confirmButton, &QPushButton::clicked, this, &HVXSongEditor::editCurrent);
    // Escape and the window's close button reject the panel without calling stopEditing.
    // stopEditing rejects it as well, but has cleared m_editing by then, so this does not call it
    // again.
    connect(m_panel, &QDialog::rejected, this, [this] {
        if (m_editing) stopEditing();
    });
}

HVXKeyNotation HVXSongEditor::keyViewOption() {
    const qint64 option = defaults().integerForKey(HVXKeyViewOptionKey);
    // The stored number becomes an enum value only when it lies from 0 to HVXNumberOfKeyNotations
    // - 1; a negative or larger one is logged and replaced by the keywheel notation.
    if (option >= 0 && quint64(option) < HVXNumberOfKeyNotations) return HVXKeyNotation(option);
    HVXLog(QStringLiteral("invalid option for \"%1\" preference").arg(HVXKeyViewOptionKey));
    return HVXKeyNotationKeywheel;
}

std::shared_ptr<HVXDataSong> HVXSongEditor::song() const {
    const QList<HVXArrayController::Object> selected = m_controller.selectedObjects();
    // With several rows selected the last one counts; null when nothing is selected.
    return selected.isEmpty() ? nullptr : HVXSongsArrayController::songOf(selected.last());
}

QStringList HVXSongEditor::keyNames() const {
    // HVXKeyNames lists the names by key row, the pop-ups show them sorted, so a key row is not a
    // pop-up position; readSongProperties translates between the two.
    QStringList names = HVXKeyNames(m_notation);
    std::stable_sort(names.begin(), names.end(), [](const QString& left, const QString& right) {
        return HVXNumericCompare(left, right) < 0;
    });
    return names;
}

bool HVXSongEditor::canEdit() const { return !m_panel->nameField->text().isEmpty(); }

bool HVXSongEditor::validPath() const { return HVXFilePath::isRegularFile(m_filePath); }

QString HVXSongEditor::displayedFilePath() const {
    if (validPath()) return m_filePath;
    return QStringLiteral("%1: %2").arg(tr("NOT FOUND"), m_filePath);
}

QColor HVXSongEditor::filePathColor() const {
    if (!validPath()) return HVXColors::warningTextColor(HVXAppearance::usingDarkMode());
    // Opaque: at half strength the path fell below a readable contrast in both looks.
    return HVXAppearance::usingDarkMode() ? HVXColors::lightBlueColor()
                                          : HVXColors::darkBlueColor();
}

QString HVXSongEditor::filePathToolTip() const {
    return validPath() ? tr("File path") : tr("File could not be found at this location");
}

// Looks at the disk again on each call and picks text, tip and colour from the result. It also
// serves as the look-change callback, hence the error label's colour here.
void HVXSongEditor::showFilePath() {
    QLabel& label = *m_panel->pathLabel;
    label.setText(displayedFilePath());
    label.setToolTip(filePathToolTip());
    QPalette colors = label.palette();
    colors.setColor(QPalette::WindowText, filePathColor());
    label.setPalette(colors);
    QPalette errorColors = m_panel->errorLabel->palette();
    errorColors.setColor(QPalette::WindowText,
                         HVXColors::warningTextColor(HVXAppearance::usingDarkMode()));
    m_panel->errorLabel->setPalette(errorColors);
}

void HVXSongEditor::showError(const QString& message) {
    // The plain message is kept apart because the label's text may contain zero-width spaces.
    m_errorMessage = message;
    m_panel->errorLabel->setText(wrappableAnywhere(message));
    m_panel->errorLabel->setVisible(!message.isEmpty());
    // Room for the message's lines.
    if (!message.isEmpty()) m_panel->adjustSize();
}

void HVXSongEditor::fillKeyPopUps() {
    const QStringList names = keyNames();
    for (QComboBox* popUp : {m_panel->firstKeyPopUp, m_panel->secondKeyPopUp}) {
        popUp->clear();
        // Item 0 is no key; for the second key that reads as none at all.
        popUp->addItem(popUp == m_panel->secondKeyPopUp ? tr("None") : tr("All"));
        // The separator takes index 1, so names[i] is item i + 2: the sixth name, i = 5, is item
        // 7. readSongProperties adds the same 2.
        popUp->insertSeparator(1);
        popUp->addItems(names);
    }
}

void HVXSongEditor::startEditing() {
    // The order matters: the key names depend on m_notation, and readSongProperties selects items
    // that fillKeyPopUps must have added.
    m_notation = keyViewOption();
    fillKeyPopUps();
    readSongProperties();
    m_panel->confirmButton->setEnabled(canEdit());
    // Set before exec, which returns only when the panel closes; otherwise selectionChanged would
    // ignore the steps to other songs.
    m_editing = true;
    m_panel->adjustSize();
    m_panel->exec();
}

void HVXSongEditor::stopEditing() {
    // Cleared before done, whose rejected signal would otherwise lead back here.
    m_editing = false;
    m_panel->done(QDialog::Rejected);
}

void HVXSongEditor::selectionChanged() {
    if (m_writing) {
        // Only noted, so that the fields are not refilled with another song while a save is under
        // way.
        m_selectionChangedWhileWriting = true;
        return;
    }
    // With no panel open there is nothing to refresh, as startEditing reads the song itself. An
    // empty or multiple selection leaves the fields as they are.
    if (m_editing && m_controller.selectionIndexes().size() == 1 && song()) readSongProperties();
}

// Takes direction as 1 or -1 and starts just outside the selection: from rows 2 to 4, forward
// tries 5 and back tries 1. Rows without a song are skipped, and when none is left that way the
// selection stays. Setting it is what loads the next song, through selectionChanged.
void HVXSongEditor::moveSelection(int direction) {
    const QList<int> selection = m_controller.selectionIndexes();
    if (selection.isEmpty()) return;
    const QList<HVXArrayController::Object>& rows = m_controller.arrangedObjects();
    for (int row = (direction > 0 ? selection.last() : selection.first()) + direction;
         row >= 0 && row < rows.size(); row += direction) {
        if (HVXSongsArrayController::songOf(rows[row])) {
            m_controller.setSelectionIndexes({row});
            return;
        }
    }
}

void HVXSongEditor::editPrevious() {
    const auto current = song();
    if (!current || m_writing) return;
    current->performFileAccess([&] {
        // An empty name cannot be saved, so the step is made without writing.
        if (!canEdit()) return moveSelection(-1);
        // The step travels as a callback because the save may still be running when
        // writeSongProperties returns.
        writeSongProperties([this] { moveSelection(-1); });
    });
}

void HVXSongEditor::editNext() {
    const auto current = song();
    if (!current || m_writing) return;
    current->performFileAccess([&] {
        if (!canEdit()) return moveSelection(1);
        writeSongProperties([this] { moveSelection(1); });
    });
}

// Does not test canEdit as the other two do: Confirm is disabled while the name field is empty.
void HVXSongEditor::editCurrent() {
    const auto current = song();
    if (!current || m_writing) return;
    current->performFileAccess([&] { writeSongProperties([this] { stopEditing(); }); });
}

void HVXSongEditor::readSongProperties() {
    const auto current = song();
    if (!current) return;
    showError({});
    m_filePath = current->path();
    // A file that cannot be found shows where it was.
    if (m_filePath.isEmpty()) m_filePath = SongTableSongFileURL(*current).toLocalFile();
    m_fileName = m_filePath.isEmpty() ? QString() : QFileInfo(m_filePath).fileName();
    m_supportsTags = HVXTag::canInitWithPath(m_filePath);
    const QUrl url = current->fileURL();
    const std::shared_ptr<TagItem> item = url.isEmpty() ? nullptr : m_tagItems.itemAtURL(url);
    // The item's song is known here; the item need not look it up among all songs.
    if (item) item->loadTags(current);

    const QStringList names = keyNames();
    const QStringList rowNames = HVXKeyNames(m_notation);
    // Goes from the stored code to its key row, from there to the name in the current notation,
    // and then to that name's place in the sorted list. A miss on the way gives HVXNotFound, which
    // the pop-ups show as item 0.
    const auto position = [&](const QString& code) -> qint64 {
        const qint64 row = HVXIndexForKeywheelKey(code);
        if (row == HVXNotFound) return HVXNotFound;
        const qint64 index = names.indexOf(rowNames[row]);
        return index < 0 ? HVXNotFound : index;
    };
    m_firstKey = position(current->key());
    m_secondKey = position(current->secondKey());
    // Rounded because the field and the stepper are filled with a whole number.
    m_tempo = HVXDataSongTags::roundedValue(current->tempo());
    m_tagArtist = item ? item->artist() : QString();
    m_tagSong = item ? item->name() : QString();
    m_tagComments = item ? item->firstComment() : QString();

    HVXSongInfoPanel& panel = *m_panel;
    panel.nameField->setText(m_fileName);
    panel.firstKeyPopUp->setCurrentIndex(m_firstKey == HVXNotFound ? 0 : int(m_firstKey) + 2);
    panel.secondKeyPopUp->setCurrentIndex(m_secondKey == HVXNotFound ? 0 : int(m_secondKey) + 2);
    panel.tempoField->setText(QString::number(m_tempo));
    {
        // Unblocked, the stepper would run changeTempo and with it updateTextFields, so merely
        // opening a song could rewrite its name and tag fields.
        const QSignalBlocker quiet(panel.tempoStepper);
        panel.tempoStepper->setValue(double(m_tempo));
    }
    panel.artistField->setText(m_tagArtist);
    panel.songField->setText(m_tagSong);
    panel.commentsField->setText(m_tagComments);
    // A missing, unsupported or unreadable file yields no tags to show, so the library's artist
    // and title stand in as placeholders.
    showLibraryNames(!validPath() || !m_supportsTags || !QFileInfo(m_filePath).isReadable());
    showFilePath();
}

void HVXSongEditor::showLibraryNames(bool fileUnread) {
    const auto current = fileUnread ? song() : nullptr;
    // A placeholder shows only in an empty field and is not part of its text(), so the library's
    // names cannot be mistaken for typed tags. Passing false clears the ones left from an earlier
    // song.
    m_panel->artistField->setPlaceholderText(current ? current->artist() : QString());
    m_panel->songField->setPlaceholderText(current ? current->name() : QString());
}

void HVXSongEditor::changeKey() { updateTextFields(); }

void HVXSongEditor::changeTempo() {
    // The cast drops the fraction, 127.6 becoming 127. setText does not emit textEdited, so
    // tempoTextChanged does not answer back.
    m_panel->tempoField->setText(QString::number(qint64(m_panel->tempoStepper->value())));
    updateTextFields();
}

void HVXSongEditor::tempoTextChanged() {
    // Unblocked, the stepper's change would run changeTempo, which writes the stepper's value over
    // the text still being typed.
    const QSignalBlocker quiet(m_panel->tempoStepper);
    m_panel->tempoStepper->setValue(m_panel->tempoField->text().toDouble());
    const qint64 format = defaults().integerForKey(HVXFileRenamingFormatKey);
    // A typed tempo refreshes the previews only with automatic renaming on and format 1 or 3,
    // whereas changeTempo refreshes them whatever the format.
    if (defaults().boolForKey(HVXAutomaticallyRenameFilesKey) && (format == 1 || format == 3))
        updateTextFields();
}

void HVXSongEditor::tempoEditingFinished() {
    if (m_panel->tempoField->text().isEmpty()) m_panel->tempoField->setText(QStringLiteral("0"));
}

void HVXSongEditor::changePath() {
    const QString title = m_panel->windowTitle();
    const QString folder = m_filePath.isEmpty() ? QString() : QFileInfo(m_filePath).absolutePath();
    m_panel->setWindowTitle(tr("Choose file for: \"%1\"").arg(m_fileName));
    const QString chosen = m_fileChooser(*m_panel, folder, HVXAnalysisFile::supportedFileTypes());
    // Restored before the early returns below, so a cancelled or refused choice does not leave the
    // chooser's title on the panel.
    m_panel->setWindowTitle(title);
    if (chosen.isEmpty()) return;
    // Checked before a member changes, so a refusal leaves the former path, name and tags in
    // place.
    if (const QString refusal = locateRefusal(chosen); !refusal.isEmpty()) {
        showError(refusal);
        return;
    }
    // Clears an earlier refusal first, because showChosenFileTags may put up a warning of its own.
    showError({});
    m_filePath = chosen;
    m_fileName = QFileInfo(chosen).fileName();
    m_supportsTags = HVXTag::canInitWithPath(chosen);
    m_panel->nameField->setText(m_fileName);
    showFilePath();
    showChosenFileTags();
}

// Returns the reason a file cannot be taken, or an empty string to accept it. The checks run in
// order: the file exists, its extension is supported, it opens as audio, and no other song in the
// library has it.
QString HVXSongEditor::locateRefusal(const QString& chosen) const {
    const QString name = QFileInfo(chosen).fileName();
    if (!HVXFilePath::isRegularFile(chosen)) return tr("\"%1\" could not be found.").arg(name);
    // Lower-cased first, so "Track.MP3" is looked up as "mp3".
    if (!HVXAnalysisFile::supportedFileTypes().contains(QFileInfo(chosen).suffix().toLower())) {
        return tr("\"%1\" is not a kind of file Harmovexia reads; choose a %2 file.")
            .arg(name, HVXAnalysisFile::supportedFileTypes().join(QStringLiteral(", ")));
    }
    HVXAudioFile* audio = nullptr;
    if (HVXAudioFileOpen(&audio, HVXFilePath::toNative(chosen).constData()) != 0 || !audio)
        return tr("\"%1\" could not be read as audio, so it cannot be the song's file.").arg(name);
    // Opened only to prove that it can be read, so it is closed at once.
    HVXAudioFileDispose(audio);
    const auto current = song();
    const std::shared_ptr<HVXDatabase> database = m_tagItems.database();
    const auto owner = database ? database->songWithPath(chosen) : nullptr;
    // Choosing the file the song already has is allowed; only another song's file is refused.
    if (owner && owner != current) {
        return tr("\"%1\" is already the file of \"%2\" in your library.")
            .arg(name, artistAndTitle(owner->artist(), owner->name()));
    }
    return {};
}

void HVXSongEditor::showChosenFileTags() {
    // The fields show what the file holds, so that confirming writes only what the user changes.
    const std::shared_ptr<HVXTag> tag =
        m_supportsTags ? HVXTag::tagAtPath(m_filePath, true) : nullptr;
    // Without a tag the three values and their fields become empty, so nothing of the former
    // file's tags remains.
    m_tagArtist = tag ? tag->artist() : QString();
    m_tagSong = tag ? tag->title() : QString();
    m_tagComments = tag ? tag->comment() : QString();
    m_panel->artistField->setText(m_tagArtist);
    m_panel->songField->setText(m_tagSong);
    m_panel->commentsField->setText(m_tagComments);
    showLibraryNames(!tag);
    const auto current = song();
    if (!tag || !current) return;
    const auto differs = [](const QString& stored, const QString& tagged) {
        // An empty side is no evidence of a wrong file, so only two filled, unequal texts count.
        // The comparison is exact: "Intro" and "intro" differ.
        return !stored.isEmpty() && !tagged.isEmpty() && stored != tagged;
    };
    // One differing field is enough. This only warns: the file stays chosen and can still be
    // confirmed.
    if (differs(current->name(), m_tagSong) || differs(current->artist(), m_tagArtist)) {
        showError(tr("This file's tags name \"%1\", not \"%2\": check that it is the song's "
                     "file before you confirm.")
                      .arg(artistAndTitle(m_tagArtist, m_tagSong),
                           artistAndTitle(current->artist(), current->name())));
    }
}

void HVXSongEditor::cleanFileName() {
    QLineEdit& field = *m_panel->nameField;
    // strippedName drops the extension, so it is taken from the field's text and put back; a name
    // without one gets no trailing dot.
    field.setText(withExtension(strippedName(field.text()), extensionOf(field.text())));
}

void HVXSongEditor::cleanTagArtist() {
    m_panel->artistField->setText(HVXPreviewCleanedTagField(m_panel->artistField->text(), false));
}

void HVXSongEditor::cleanTagSong() {
    m_panel->songField->setText(HVXPreviewCleanedTagField(m_panel->songField->text(), false));
}

void HVXSongEditor::cleanTagComments() {
    m_panel->commentsField->setText(
        HVXPreviewCleanedTagField(m_panel->commentsField->text(), true));
}

void HVXSongEditor::updateTextFields() {
    // Without a file at the path the fields stay as they are, even when the keys or the tempo
    // change.
    if (!validPath()) return;
    HVXSongInfoPanel& panel = *m_panel;
    const QString firstKey = panel.firstKeyPopUp->currentText();
    const QString secondKey = panel.secondKeyPopUp->currentText();
    // The main key chosen as second key too is one key.
    const bool hasSecondKey = panel.secondKeyPopUp->currentIndex() > 0 && secondKey != firstKey;
    const QString tempo = panel.tempoField->text();
    const qint64 keyRow = HVXIndexForKey(firstKey);

    if (defaults().boolForKey(HVXAutomaticallyRenameFilesKey)) {
        // Works from the name now in the field, so an edit by the user survives. Stripping it
        // first takes out the former key and tempo, which would otherwise pile up with each
        // change.
        const QString name = panel.nameField->text();
        const quint32 option = HVXDataSongTags::renamingOptionForKey(keyRow, tempo);
        const std::optional<QString> base =
            HVXPreviewBaseName(option, strippedName(name),
                               HVXPreviewFileNameKey(firstKey, secondKey, hasSecondKey), tempo);
        // Without a base name the whole update ends here, tag fields included.
        if (!base) return;
        panel.nameField->setText(withExtension(*base, extensionOf(name)));
    }
    if (!m_supportsTags) return;
    const auto current = song();
    // With no main key, or no song, the tag value is empty.
    const QString value =
        keyRow == HVXNotFound || !current
            ? QString()
            : HVXPreviewTagValue(defaults().integerForKey(HVXID3TagValueKey),
                                 HVXPreviewTagKey(firstKey, secondKey, hasSecondKey), tempo,
                                 current->energy());
    // Taken from the file's present name at m_filePath, not from the name field, which may just
    // have been rewritten above.
    const QString baseName = strippedName(QFileInfo(m_filePath).fileName());
    if (!defaults().boolForKey(HVXWritesID3TagKey)) return;
    // The current field texts go in, so the preview builds on what the user has typed; without a
    // result the three fields are left alone.
    const std::optional<HVXPreviewTagFields> fields = HVXPreviewTagFieldsWithValue(
        defaults().integerForKey(HVXID3TagOptionKey), value, baseName,
        {panel.artistField->text(), panel.songField->text(), panel.commentsField->text()});
    if (!fields) return;
    panel.artistField->setText(fields->artist);
    panel.songField->setText(fields->title);
    panel.commentsField->setText(fields->comments);
}
