// Quitting: the quit request and the question it may ask, the question's answers, the tag-change
// sheet before a panel switch, and the last work before the process ends.
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "HVXController.h"
#include "HVXControllerHookCalls.h"
#include "HVXMainWindowState.h"
#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXCrashMonitor.h"

namespace {

using QuitSheet = HVXController::QuitSheet;

// How often an open question looks again at what holds the quit back: copying and tag edits
// announce no change of their own.
constexpr int kQuitQuestionRefreshMs = 250;
constexpr int kQuitQuestionWidth = 440;

// An empty title or message means that the kind's default text is to be used.
struct QuitQuestion {
    QuitSheet kind = QuitSheet::None;
    QString title;
    QString message;
};

// The texts a question shows where the quit table sets none.
void focusDefaultButton(QDialog& question) {
    // If no button is the default one, the focus stays where it is.
    for (QPushButton* button : question.findChildren<QPushButton*>())
        if (button->isDefault()) button->setFocus(Qt::ActiveWindowFocusReason);
}

// Fills the empty fields only, so a caller can replace one text and keep the other.
// ProcessingOrCopying without texts speaks of processing; when only copying is left, the caller
// passes both texts itself. CueExportsFailed has no default message, so its caller must supply
// one.
QuitQuestion withDefaultTexts(QuitQuestion question) {
    QString title;
    QString message;
    switch (question.kind) {
        case QuitSheet::ProcessingAndUnsaved:
            title = QObject::tr("You have unsaved changes and files still processing");
            message = QObject::tr(
                "You have unsaved changes in the tag editor, and Harmovexia is still processing "
                "and copying files. Do you really want to quit Harmovexia now?");
            break;
        case QuitSheet::ProcessingAndCopying:
            title = QObject::tr("Harmovexia is still processing and copying");
            message = QObject::tr(
                "Harmovexia is still processing and copying files. Do you really want to quit "
                "Harmovexia now?");
            break;
        case QuitSheet::ProcessingOrCopying:
            title = QObject::tr("Harmovexia is still processing");
            message = QObject::tr(
                "Harmovexia is still processing files. Do you really want to quit Harmovexia "
                "now?");
            break;
        case QuitSheet::UnsavedEdits:
            title = QObject::tr("You have unsaved changes");
            message = QObject::tr(
                "You have unsaved changes in the tag editor. Do you want to save them before you "
                "quit?");
            break;
        case QuitSheet::WaitingToQuit:
            title = QObject::tr("Harmovexia will quit when it is done");
            message = QObject::tr(
                "Harmovexia quits as soon as the files it is processing or copying are done. "
                "To quit sooner, pause the analysis: the files being analysed now are finished, "
                "and the others wait for the next start.");
            break;
        case QuitSheet::Finished:
            title = QObject::tr("Harmovexia has finished");
            message = QObject::tr(
                "Nothing is being processed or copied any more. Do you want to quit Harmovexia "
                "now?");
            break;
        case QuitSheet::CueExportsFailed:
            title = QObject::tr("Cue points were not exported");
            break;
        case QuitSheet::None:
            break;
    }
    if (question.title.isEmpty()) question.title = title;
    if (question.message.isEmpty()) question.message = message;
    return question;
}

// Brings a question to the front with the keyboard on its default button, so that Return and
// Escape answer it without a click first.
void takeKeyboard(QDialog& question) {
    // raise() changes the stacking only; activateWindow() is what asks for the keyboard, and the
    // focus inside the question matters once it has it.
    question.raise();
    question.activateWindow();
    focusDefaultButton(question);
}

}  // namespace

// An absent hook counts as nothing to wait for. The order of the three values matters, because
// askAboutQuitting() unpacks them by position as analysing, copying and edits.
HVXController::QuitFacts HVXController::quitFacts() const {
    return {callOr(m_hooks.isAnalyzing, false), callOr(m_hooks.isCopying, false),
            callOr(m_hooks.hasTagChanges, false)};
}

// A request during the final work or a running cue point export is ignored, and one during an open
// question brings that question forward. Otherwise the process ends here only on the answer Now;
// after Later, a button, the refresh timer or the export's callback carries on.
void HVXController::requestQuit() {
    if (m_terminating || m_exportingBeforeQuit) return;
    if (m_sheet) {
        takeKeyboard(*m_sheet);
        return;
    }
    if (applicationShouldTerminate() == TerminateReply::Now) terminate();
}

// Ends without asking: an open question is closed, and waiting cue points are not exported on this
// path. The queue is saved before the copying is cancelled.
void HVXController::quitOnSignal() {
    if (m_terminating) return;
    callIf(m_hooks.saveQueueState);
    endSheet();
    callIf(m_hooks.cancelCopying);
    terminate();
}

// Answers Now only when nothing is being analysed, copied or edited and no cue points wait. With
// cue points alone waiting, no question is asked first: the export starts, and its result decides
// how the quit goes on.
HVXController::TerminateReply HVXController::applicationShouldTerminate() {
    const QuitFacts facts = quitFacts();
    if (!facts.any()) {
        callIf(m_hooks.saveQueueState);
        if (!callOr(m_hooks.hasWaitingCueExports, false)) return TerminateReply::Now;
        terminateAfterCueExports();
        return TerminateReply::Later;
    }
    // A new request begins as a question. A wait left over here would let refreshQuitSheet() quit
    // without an answer.
    m_quitWhenDone = false;
    askAboutQuitting(facts);
    return TerminateReply::Later;
}

// Picks the question from the three facts, pairs before single ones, so that a later branch can
// rely on the earlier ones having failed. Analysing with edits, for example, passes the first test
// by and stops at the second. The kind decides the buttons, and the texts are replaced where the
// kind's defaults would name the wrong work.
void HVXController::askAboutQuitting(const QuitFacts& facts) {
    const auto [analysing, copying, edits] = facts;
    if (analysing && copying) {
        showQuitSheet(edits ? QuitSheet::ProcessingAndUnsaved : QuitSheet::ProcessingAndCopying, {},
                      {});
    } else if (analysing && edits) {
        showQuitSheet(QuitSheet::ProcessingAndUnsaved, {},
                      tr("You have unsaved changes in the tag editor, and Harmovexia is still "
                         "processing files. Do you really want to quit Harmovexia now?"));
    } else if (copying && edits) {
        // Shares the kind, and so the buttons, with the branch above, but needs a title of its own
        // since nothing is being processed.
        showQuitSheet(QuitSheet::ProcessingAndUnsaved,
                      tr("You have unsaved changes and files still copying"),
                      tr("You have unsaved changes in the tag editor, and Harmovexia is still "
                         "copying files. Do you really want to quit Harmovexia now?"));
    } else if (analysing) {
        showQuitSheet(QuitSheet::ProcessingOrCopying, {}, {});
    } else if (copying) {
        showQuitSheet(QuitSheet::ProcessingOrCopying, tr("Harmovexia is still copying"),
                      tr("Harmovexia is still copying files. Do you really want to quit "
                         "Harmovexia now?"));
    } else if (edits) {
        showQuitSheet(QuitSheet::UnsavedEdits, {}, {});
    } else {
        // Reached from the refresh, when the work ends while the question is still open; a new
        // quit request with no facts does not come here.
        showQuitSheet(QuitSheet::Finished, {}, {});
    }
}

// Runs on each tick of the question's timer and directly from quitWhenDone(). It quits if the user
// chose to wait and nothing holds the quit back, keeps the waiting text while something does, and
// otherwise adapts the question to the current facts.
void HVXController::refreshQuitSheet() {
    // The cue points' question waits for its own answer.
    if (!m_sheet || m_sheetKind == QuitSheet::CueExportsFailed) return;
    const QuitFacts facts = quitFacts();
    // Unsaved edits want an answer of their own: the quit waits no longer.
    if (facts.edits) m_quitWhenDone = false;
    if (m_quitWhenDone && !facts.any()) {
        HVXLog(QStringLiteral("Quitting: the files being processed and copied are done"));
        // The timer calling this belongs to the sheet. Closing deletes the sheet through
        // deleteLater(), so the timer still exists until this call has returned.
        endSheet();
        callIf(m_hooks.saveQueueState);
        terminateAfterCueExports();
    } else if (m_quitWhenDone) {
        showQuitSheet(QuitSheet::WaitingToQuit, {}, {});
    } else {
        askAboutQuitting(facts);
    }
}

// Shows a question, or turns the open one into another kind in place. The dialog is built once per
// question; its texts and buttons are replaced whenever kind or wording changes.
void HVXController::showQuitSheet(QuitSheet kind, const QString& title, const QString& message) {
    const QuitQuestion question = withDefaultTexts({kind, title, message});
    // The refresh comes here four times a second. Without this return the buttons would be rebuilt
    // each time, possibly while one is being pressed. The kind alone is not enough to compare:
    // processing and copying share ProcessingOrCopying but differ in their texts.
    if (m_sheet && m_sheetKind == kind &&
        m_sheet->findChild<QLabel*>(QStringLiteral("title"))->text() == question.title &&
        m_sheet->findChild<QLabel*>(QStringLiteral("message"))->text() == question.message)
        return;

    // A new question for each quit request, so no text of an earlier one survives. It leaves the
    // window usable: the user may watch the work it waits for, or pause it.
    if (!m_sheet) {
        auto* sheet = new QDialog(m_window.get());
        sheet->setObjectName(QStringLiteral("quitSheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::NonModal);
        sheet->setWindowTitle(tr("Quit Harmovexia"));
        sheet->setMinimumWidth(kQuitQuestionWidth);
        auto* layout = new QVBoxLayout(sheet);
        auto* titleLabel = new QLabel;
        titleLabel->setObjectName(QStringLiteral("title"));
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        auto* messageLabel = new QLabel;
        messageLabel->setObjectName(QStringLiteral("message"));
        messageLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
        layout->addWidget(messageLabel);
        // Stays empty here; the buttons depend on the kind and are added below on each change.
        layout->addWidget(new QDialogButtonBox);
        // Escape and the window's close button answer as Cancel does.
        connect(sheet, &QDialog::rejected, this, &HVXController::cancelQuit);
        // A child of the sheet, so the polling ends when the sheet is deleted.
        auto* refresh = new QTimer(sheet);
        connect(refresh, &QTimer::timeout, this, &HVXController::refreshQuitSheet);
        refresh->start(kQuitQuestionRefreshMs);
        m_sheet = sheet;
    }
    m_sheetKind = kind;
    m_sheet->findChild<QLabel*>(QStringLiteral("title"))->setText(question.title);
    m_sheet->findChild<QLabel*>(QStringLiteral("message"))->setText(question.message);

    auto* buttons = m_sheet->findChild<QDialogButtonBox*>();
    // Deletes the old buttons together with their connections, so that no action of the previous
    // kind can still be clicked.
    buttons->clear();
    auto addButton = [&](const QString& text, QDialogButtonBox::ButtonRole role,
                         void (HVXController::*action)()) {
        QPushButton* button = buttons->addButton(text, role);
        connect(button, &QPushButton::clicked, this, action);
        return button;
    };
    // Each kind offers Cancel. The pointer is kept because one kind makes it the default button.
    QPushButton* cancel =
        addButton(tr("Cancel"), QDialogButtonBox::RejectRole, &HVXController::cancelQuit);
    switch (kind) {
        case QuitSheet::ProcessingAndUnsaved:
        case QuitSheet::UnsavedEdits:
            addButton(tr("Discard and Quit"), QDialogButtonBox::DestructiveRole,
                      &HVXController::quitApplication);
            // The default, so that Return keeps the edits. This kind offers no wait for the work,
            // because unsaved edits end a wait anyway.
            addButton(tr("Save and Quit"), QDialogButtonBox::AcceptRole,
                      &HVXController::saveTagsAndQuit)
                ->setDefault(true);
            break;
        case QuitSheet::ProcessingAndCopying:
        case QuitSheet::ProcessingOrCopying:
            addButton(tr("Quit Now"), QDialogButtonBox::DestructiveRole,
                      &HVXController::quitApplication);
            addButton(tr("Quit When Done"), QDialogButtonBox::AcceptRole,
                      &HVXController::quitWhenDone)
                ->setDefault(true);
            break;
        case QuitSheet::WaitingToQuit:
            // The wait is already on, so it is not offered again. Cancel drops it, since
            // endSheet() clears m_quitWhenDone.
            addButton(tr("Quit Now"), QDialogButtonBox::DestructiveRole,
                      &HVXController::quitApplication);
            break;
        case QuitSheet::Finished:
            addButton(tr("Quit"), QDialogButtonBox::AcceptRole, &HVXController::quitApplication)
                ->setDefault(true);
            break;
        case QuitSheet::CueExportsFailed:
            // Cancel stays the default: Return must not throw the cue points away.
            cancel->setDefault(true);
            addButton(tr("Quit Anyway"), QDialogButtonBox::DestructiveRole,
                      &HVXController::quitApplication);
            break;
        case QuitSheet::None:
            break;
    }
    // The question grows or shrinks with its texts.
    m_sheet->adjustSize();
    // The question comes to the front when it first appears. A later change of its contents does
    // not pull the user away from another window, such as the main window where the work can be
    // watched.
    if (!m_sheet->isVisible()) {
        m_sheet->show();
        takeKeyboard(*m_sheet);
    } else if (m_sheet->isActiveWindow()) {
        // The buttons were replaced; the keyboard stays with the question.
        focusDefaultButton(*m_sheet);
    }
}

// Closes the question and resets all of its state, including the wait. A caller that still needs
// m_sheetKind must read it beforehand. m_sheet is emptied before close(), so code running during
// the close finds no open question.
void HVXController::endSheet() {
    const QPointer<QDialog> sheet = std::exchange(m_sheet, nullptr);
    m_sheetKind = QuitSheet::None;
    m_quitWhenDone = false;
    if (!sheet) return;
    // Closing a dialog emits rejected(), which is connected to cancelQuit(). Without this,
    // quitting would also run the cancel path and bring the copying window to the front. The
    // timer's connection remains, but a tick before the deletion finds m_sheet empty and returns.
    disconnect(sheet, nullptr, this, nullptr);
    sheet->close();
}

void HVXController::saveTagsAndQuit() {
    // Must come first, because quitApplication() discards the tag changes that are still pending.
    callIf(m_hooks.saveAllTagChanges);
    quitApplication();
}

void HVXController::quitApplication() {
    // Read before endSheet() sets the kind back to None.
    const bool exportsAnswered = m_sheetKind == QuitSheet::CueExportsFailed;
    callIf(m_hooks.discardAllTagChanges);
    endSheet();
    callIf(m_hooks.cancelAnalysis);
    callIf(m_hooks.cancelCopying);
    // After Quit Anyway the cue points are not tried again; otherwise a collection that refuses
    // them would bring the same question back each time. From the other questions they are
    // exported first.
    if (exportsAnswered)
        terminate();
    else
        terminateAfterCueExports();
}

void HVXController::quitWhenDone() {
    m_quitWhenDone = true;
    // Switches to the waiting text at once instead of at the next tick. If the work ended in the
    // meantime, this already quits.
    refreshQuitSheet();
}

// Also reached by Escape and the close button. The running work goes on, and as m_sheet is empty
// again, the next quit request starts afresh.
void HVXController::cancelQuit() {
    endSheet();
    callIf(m_hooks.bringCopyingWindowToFront);
}

// True lets the caller go on: there were no edits, or they were saved or undone. False means the
// user wants to stay. The call blocks in exec() until an answer is given.
bool HVXController::checkForUnsavedTagChanges() {
    if (!callOr(m_hooks.hasTagChanges, false)) return true;
    QDialog sheet(m_window.get());
    sheet.setObjectName(QStringLiteral("tagChangeSheet"));
    sheet.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&sheet);
    auto* message =
        new QLabel(tr("You have unsaved changes in the tag editor. Do you want to "
                      "save them?"));
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    layout->addWidget(message);
    // In the sheet before its buttons come, so that the default one is the sheet's default.
    auto* buttons = new QDialogButtonBox;
    layout->addWidget(buttons);
    auto addButton = [&](const QString& text, QDialogButtonBox::ButtonRole role,
                         const std::function<void()>& hook) {
        QPushButton* button = buttons->addButton(text, role);
        // The hook is captured by copy, since the parameter is a reference that ends with
        // addButton. It runs before accept(), so the edits are settled when exec() returns.
        connect(button, &QPushButton::clicked, &sheet, [&sheet, hook] {
            callIf(hook);
            sheet.accept();
        });
        return button;
    };
    addButton(tr("Undo Changes"), QDialogButtonBox::DestructiveRole, m_hooks.discardAllTagChanges);
    // Cancel, like Escape, stays in the tag editor with the edits as they are.
    connect(buttons->addButton(QDialogButtonBox::Cancel), &QPushButton::clicked, &sheet,
            &QDialog::reject);
    // Return saves: it must not throw the edits away.
    addButton(tr("Save"), QDialogButtonBox::AcceptRole, m_hooks.saveAllTagChanges)
        ->setDefault(true);
    // As soon as exec() has shown it.
    QTimer::singleShot(0, &sheet, [&sheet] { takeKeyboard(sheet); });
    // Cancel, Escape and closing the sheet all come out as Rejected, and so as false.
    return sheet.exec() == QDialog::Accepted;
}

// Ends the program directly when no cue points wait or no hook can export them. Otherwise the
// export's callback decides: an empty list of undelivered collections ends the program, any other
// list leads to the CueExportsFailed question.
void HVXController::terminateAfterCueExports() {
    if (!callOr(m_hooks.hasWaitingCueExports, false) || !m_hooks.exportWaitingCuePoints) {
        terminate();
        return;
    }
    // Set before the hook is called, as the callback may clear it. While it is set, requestQuit()
    // does not start a second export.
    m_exportingBeforeQuit = true;
    // The callback may come after the controller is gone; the QPointer is null by then, and the
    // callback does nothing.
    QPointer<HVXController> controller = this;
    m_hooks.exportWaitingCuePoints([controller](const QStringList& undelivered) {
        if (!controller) return;
        // Cleared before either outcome, so that quitting can be requested again after Cancel on
        // the question below.
        controller->m_exportingBeforeQuit = false;
        if (undelivered.isEmpty()) {
            controller->terminate();
            return;
        }
        // The collections appear one per line: two entries A and B replace %1 with A, a line break
        // and B.
        controller->showQuitSheet(
            QuitSheet::CueExportsFailed, {},
            tr("These DJ collections did not take the cue points waiting for them:\n\n%1\n\nIf "
               "you quit now, those cue points are not exported.")
                .arg(undelivered.join(QStringLiteral("\n"))));
    });
}

// The common end of the quit paths. The flag is set before the last work starts, so a further call
// during that work returns at once and nothing is saved twice.
void HVXController::terminate() {
    if (m_terminating) return;
    m_terminating = true;
    applicationWillTerminate();
    // A terminator, if set, takes the place of the exit. QCoreApplication::exit() only tells the
    // event loop to return, so control still comes back to the caller.
    if (m_terminator)
        m_terminator();
    else
        QCoreApplication::exit(0);
}

// The last work, run once from terminate(). The window and its views must still exist, because
// their state is read first. The order below matters: the library is saved before the queue.
void HVXController::applicationWillTerminate() {
    // Without a browse pane there is no song table, and a null pointer is passed in its place.
    HVXMainWindowState::save(HVXUserDefaults::standardUserDefaults(), *m_window,
                             m_browsePane ? &m_browsePane->songsTableView() : nullptr,
                             m_collections);
    HVXCrashMonitor::sharedMonitor().removeAllPaths();
    m_databaseController->saveLibraryBeforeQuitting();
    // The saved queue as the saved store leaves it: the results saved just now drop out of it.
    callIf(m_hooks.saveQueueState);
    HVXAnalyticsClient::sharedClient().logSessionEnd();
    m_midiController->applicationWillTerminate();
}
