/*
 * Turns copy requests into batches on a queue of width one and keeps the counts, the copying flag
 * and the window in step with it. The copy calls wrap their rows as lookups and go through
 * queueBatch, which raises the totals before the batch is queued; fileHandled then moves one file
 * from remaining to completed. Changes of the queue's operation count lead to setCopying, which
 * shows or closes the window. The counts and flags have no lock and rely on the main thread.
 */
#include "FileCopyingManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <thread>

#include "CopyBatchOperation.h"
#include "CopyableSong.h"
#include "FileCopyingWindowController.h"
#include "Harmovexia/theme/HVXThemeWindow.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"

namespace {

// The alert: Replace or Skip, with "Apply to all files".
FileCopyingManager::OverwriteAnswer askInAlert(const QString& fileName) {
    QMessageBox alert;
    alert.setTextFormat(Qt::PlainText);
    alert.setText(QObject::tr("A file named \"%1\" already exists. Do you want to replace it with "
                              "the one you're copying?")
                      .arg(HVXFilePath::displayText(fileName)));
    QPushButton* replace = alert.addButton(QObject::tr("Replace"), QMessageBox::AcceptRole);
    alert.addButton(QObject::tr("Skip"), QMessageBox::RejectRole);
    alert.setDefaultButton(replace);
    auto* applyToAll = new QCheckBox(QObject::tr("Apply to all files"));
    alert.setCheckBox(applyToAll);
    alert.setWindowModality(Qt::ApplicationModal);
    QApplication::beep();
    alert.exec();
    // Anything but a click on Replace, such as closing the alert, counts as a skip. The alert owns
    // the check box, so its state is read before the alert goes out of scope.
    return {alert.clickedButton() == replace, applyToAll->isChecked()};
}

}  // namespace

FileCopyingManager::FileCopyingManager()
    : m_progress(std::make_shared<HVXProgress>()),
      m_operationQueue(QStringLiteral("com.harmovexia.FileCopying"), 1),
      m_overwriteQuestion(askInAlert) {
    QPointer<FileCopyingManager> self(this);
    // The direct connection runs this on whichever thread changes the count, so the flag is set
    // from a main-thread block. That block reads the count when it runs, not when the signal
    // fired, so several blocks in a row settle on the latest value.
    connect(
        &m_operationQueue, &HVXOperationQueue::operationCountChanged, this,
        [self] {
            HVXDispatchQueue::mainAsync([self] {
                if (self) self->setCopying(self->m_operationQueue.operationCount() >= 1);
            });
        },
        Qt::DirectConnection);
}

FileCopyingManager::~FileCopyingManager() {
    // A worker may be waiting for the main thread; let it through until the queue is empty.
    m_tearingDown = true;
    m_operationQueue.cancelAllOperations();
    // Waiting without running these blocks would deadlock with a worker that waits for the main
    // thread. The batches hold a pointer to this manager, so the queue must be empty before the
    // members go.
    while (m_operationQueue.operationCount() > 0) {
        HVXDispatchQueue::runWaitingMainBlocks();
        std::this_thread::yield();
    }
}

FileCopyingManager& FileCopyingManager::sharedManager() {
    // Never deleted, so the destructor does not run for the shared manager at exit.
    static FileCopyingManager* manager = new FileCopyingManager;
    return *manager;
}

void FileCopyingManager::copySongs(const QList<HVXDataSong*>& songs, const QUrl& baseURL) {
    QList<CopyableSong::FileLookup> files;
    for (const HVXDataSong* song : songs) files.append(CopyableSong::fileURLForCopying(*song));
    queueBatch(std::move(files), baseURL);
}

void FileCopyingManager::copySongs(const QList<HVXAnalysisFile*>& rows, const QUrl& baseURL) {
    QList<CopyableSong::FileLookup> files;
    for (HVXAnalysisFile* row : rows) files.append(CopyableSong::fileURLForCopying(*row));
    queueBatch(std::move(files), baseURL);
}

void FileCopyingManager::copyFiles(const QList<QUrl>& sources, const QUrl& baseURL) {
    QList<CopyableSong::FileLookup> files;
    for (const QUrl& source : sources) files.append([source] { return source; });
    queueBatch(std::move(files), baseURL);
}

void FileCopyingManager::queueBatch(QList<CopyableSong::FileLookup> files, const QUrl& baseURL) {
    // A new run starts its counts afresh only once every earlier batch has ended and reported
    // its files: a batch's end reaches the main thread after its last count.
    if (m_unendedBatches == 0) {
        m_progress->setTotalUnitCount(0);
        m_progress->setCompletedUnitCount(0);
        setRemainingFileCount(0);
    }
    // Three files followed by two while the first batch is unended give a total of 5; two files
    // after it has ended give 2.
    m_progress->setTotalUnitCount(m_progress->totalUnitCount() + files.size());
    setRemainingFileCount(m_remainingFileCount + files.size());
    auto batch = std::make_shared<CopyBatchOperation>(std::move(files), baseURL, this);
    // Raised before the batch is queued, so the completion block cannot lower it first.
    ++m_unendedBatches;
    batch->setCompletionBlock([self = QPointer<FileCopyingManager>(this)] {
        if (self) --self->m_unendedBatches;
    });
    m_operationQueue.addOperation(batch);
}

void FileCopyingManager::cancelCopying() { m_operationQueue.cancelAllOperations(); }

void FileCopyingManager::bringWindowToFront() {
    if (m_copying) windowController().showWindow();
}

void FileCopyingManager::setCopying(bool copying) {
    // The operation count may change many times in one run; only a real change of the flag goes on
    // to the signal and the window.
    if (m_copying == copying) return;
    m_copying = copying;
    emit isCopyingChanged();
    QWidget& window = windowController().window();
    if (copying && !window.isVisible()) windowController().showWindow();
    if (!copying && window.isVisible()) window.close();
}

void FileCopyingManager::setRemainingFileCount(qint64 count) {
    if (m_remainingFileCount == count) return;
    m_remainingFileCount = count;
    emit remainingFileCountChanged();
}

void FileCopyingManager::setOverwriteQuestion(OverwriteQuestion question) {
    // An empty function brings the alert back, so askOverwrite can call the question without a
    // check.
    m_overwriteQuestion = question ? std::move(question) : OverwriteQuestion(askInAlert);
}

FileCopyingManager::OverwriteAnswer FileCopyingManager::askOverwrite(
    const QString& destinationPath) {
    const QString name = HVXFilePath::fileName(destinationPath);
    // The default answer neither replaces nor applies to the rest.
    if (name.isEmpty()) return {};
    return m_overwriteQuestion(name);
}

FileCopyingWindowController& FileCopyingManager::windowController() {
    if (!m_windowController) {
        m_windowController = std::make_unique<FileCopyingWindowController>();
        m_windowController->setManager(this);
    }
    return *m_windowController;
}

void FileCopyingManager::fileHandled() {
    // Listeners to the remaining count run inside this call, so they still see the old completed
    // count.
    setRemainingFileCount(m_remainingFileCount - 1);
    m_progress->setCompletedUnitCount(m_progress->completedUnitCount() + 1);
}
