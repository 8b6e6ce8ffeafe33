/*
 * Builds each dialog on the stack, runs it with exec() and turns the way it was closed into a
 * plain answer. The call blocks in a nested event loop until the user answers, so other events can
 * be handled before it returns. Both removal questions share runAlert; the other questions build
 * their own dialog. Leaving without confirming gives a negative answer: 0, false, the cancel-drag
 * answer, nullopt or an empty string. The parent is read from m_window at each call, and that
 * QPointer turns null once the window is destroyed.
 */
#include "HVXBrowserDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/toolkit/HVXBeep.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("HVXBrowserDialogs", text); }

// Runs a window-modal alert; true when the first button closed it.
bool runAlert(QWidget* window, const QString& message, const QString& informative,
              const QString& first, const QString& second) {
    QMessageBox alert(window);
    alert.setWindowModality(Qt::WindowModal);
    alert.setIcon(QMessageBox::Warning);
    alert.setText(message);
    alert.setInformativeText(informative);
    QPushButton* confirm = alert.addButton(first, QMessageBox::AcceptRole);
    // Return keeps what the question would take away.
    QPushButton* keep = alert.addButton(second, QMessageBox::RejectRole);
    alert.setDefaultButton(keep);
    // Escape and the window's close button count as a click on this button, so clickedButton()
    // differs from confirm and the result is false.
    alert.setEscapeButton(keep);
    alert.exec();
    return alert.clickedButton() == confirm;
}

// A shown window does not grow for a wrapped label that appears in it: it is made, at its
// width, as tall as its layout needs.
void growToShowAll(QWidget& window) {
    QLayout& layout = *window.layout();
    // Recomputes the layout first, since a label that was just shown is not yet in its cached
    // sizes. The window must already have a layout.
    layout.activate();
    const int needed = layout.totalHeightForWidth(window.width());
    // The minimum follows the latest text, so a shorter one lowers it again, but the height itself
    // is only ever raised here.
    window.setMinimumHeight(needed);
    if (window.height() < needed) window.resize(window.width(), needed);
}

}  // namespace

void HVXBrowserDialogs::beep() { HVXBeep(); }

int HVXBrowserDialogs::runRemoveCollectionPanel(const QString& message) {
    return runAlert(m_window, message, QString(), tr("Remove"), tr("Cancel")) ? 1 : 0;
}

int HVXBrowserDialogs::runDragDialog() {
    QMessageBox alert(m_window);
    alert.setObjectName(QStringLiteral("songDragDialog"));
    alert.setWindowModality(Qt::WindowModal);
    alert.setIcon(QMessageBox::Question);
    alert.setText(tr("Move or copy the songs?"));
    alert.setInformativeText(tr("Moving takes the songs out of the collection they come from."));
    QPushButton* move = alert.addButton(tr("Move"), QMessageBox::AcceptRole);
    QPushButton* copy = alert.addButton(tr("Copy"), QMessageBox::ActionRole);
    QPushButton* cancel = alert.addButton(tr("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(move);
    alert.setEscapeButton(cancel);
    alert.exec();
    // The answer is told by button identity, as the return value of exec() is not a standard
    // dialog code when custom buttons are used.
    if (alert.clickedButton() == move) return kMoveAnswer;
    if (alert.clickedButton() == copy) return kCopyAnswer;
    return kCancelDragAnswer;
}

bool HVXBrowserDialogs::confirmSongRemoval(const QString& message, const QString& informativeText) {
    return runAlert(m_window, message, informativeText, tr("Remove"), tr("Cancel"));
}

// Returns the text exactly as typed, without trimming, or nullopt when the sheet is cancelled. An
// empty refusal function accepts whatever is typed, even an empty name.
std::optional<QString> HVXBrowserDialogs::runCollectionNameSheet(const QString& title,
                                                                 const QString& name,
                                                                 const NameRefusal& refusal) {
    QDialog sheet(m_window);
    sheet.setObjectName(QStringLiteral("collectionNameSheet"));
    sheet.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&sheet);
    // The layout hands the widgets added to it to the sheet as children, so they are freed with it
    // on return.
    layout->addWidget(new QLabel(title));
    auto* field = new QLineEdit(name);
    layout->addWidget(field);
    auto* reason = new QLabel;
    reason->setObjectName(QStringLiteral("refusalLabel"));
    reason->setWordWrap(true);
    QPalette red = reason->palette();
    red.setColor(QPalette::WindowText, HVXColors::warningTextColor(HVXAppearance::usingDarkMode()));
    reason->setPalette(red);
    // A hidden label takes no room in the layout, so the sheet opens without a gap for the reason.
    reason->hide();
    layout->addWidget(reason);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // Capturing by reference holds because the lambda runs only inside exec() below, while these
    // locals are alive.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, [&] {
        const QString why = refusal ? refusal(field->text()) : QString();
        if (why.isEmpty()) {
            sheet.accept();
            return;
        }
        reason->setText(why);
        // Shown before growToShowAll, which would otherwise measure the layout without the label.
        reason->show();
        growToShowAll(sheet);
        field->selectAll();
        field->setFocus();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    if (sheet.exec() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

QString HVXBrowserDialogs::chooseExportFolder() {
    QFileDialog panel(m_window);
    panel.setWindowModality(Qt::WindowModal);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, tr("Save"));
    panel.setDirectory(HVXFilePath::musicOrHomeFolder());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return {};
    return panel.selectedFiles().first();
}
