/*
 * Copies the files of a list of songs into one folder, one after another, on a worker thread. For
 * each source it passes over repeats and files already in place, looks at what holds the
 * destination name, asks on the main thread if it must, and leaves the copying to SafeFileCopy.
 * Failures are logged and the batch goes on, while a cancel ends it. The overwrite choice and the
 * set of seen sources last for the whole batch.
 */
#include "CopyBatchOperation.h"

#include <QFile>

#include "SafeFileCopy.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXFilePath.h"
#include "platform/foundation/HVXFoundationLog.h"

namespace {

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Moves a file to the user's Trash.
bool moveToTrash(const QString& path, QString* error) {
    QFile file(path);
    if (file.moveToTrash()) return true;
    *error = file.errorString();
    return false;
}

}  // namespace

CopyBatchOperation::CopyBatchOperation(QList<CopyableSong::FileLookup> files, QUrl baseURL,
                                       FileCopyingManager* manager)
    : m_files(std::move(files)), m_baseURL(std::move(baseURL)), m_manager(manager) {}

void CopyBatchOperation::main() {
    for (const CopyableSong::FileLookup& file : m_files) {
        // The cancel check comes first, so no further lookup runs after a cancel. A file
        // interrupted halfway is not counted.
        if (isCancelled() || !handle(file())) return;
        sendFileHandled();
    }
}

bool CopyBatchOperation::handle(const QUrl& source) {
    if (source.isEmpty() || m_processedURLs.contains(source)) return true;
    // Recorded before the copy, so a source listed twice is tried once, even if that try fails.
    m_processedURLs.insert(source);
    const QString sourcePath = source.toLocalFile();
    const QString name = HVXFilePath::fileName(sourcePath);
    if (name.isEmpty() || name == sourcePath) return true;
    const QString destination = joined(m_baseURL.toLocalFile(), name);
    // Replacing moves the destination to the Trash, and here that would be the source itself.
    if (SafeFileCopy::isSameFile(sourcePath, destination)) return true;

    struct stat existing;
    if (!HVXFilePath::linkStatus(destination, &existing)) {
        return copy(sourcePath, destination, false);
    } else if (!HVXFilePath::isRegularFile(destination)) {
        HVXLog(QStringLiteral("Unable to copy file to ") + HVXFilePath::logText(destination) +
               QStringLiteral(": an item that is not a regular file has that name."));
    } else if (shouldReplace(destination)) {
        return copy(sourcePath, destination, true);
    }
    return true;
}

bool CopyBatchOperation::shouldReplace(const QString& destination) {
    if (m_overwriteMode == OverwriteMode::Ask) {
        bool copierGone = false;
        FileCopyingManager::OverwriteAnswer answer;
        const bool asked = HVXDispatchQueue::mainSyncUnlessTerminating([&] {
            copierGone = !m_manager || m_manager->isTearingDown();
            if (!copierGone) answer = m_manager->askOverwrite(destination);
        });
        if (copierGone) {
            HVXLog(QStringLiteral("Will not copy file to ") + HVXFilePath::logText(destination) +
                   QStringLiteral(", because a file with that name already exists."));
            return false;
        }
        // The question was not put, so the existing file stays and no choice is remembered.
        if (!asked) return false;
        // A refusal that applies to all sets Skip, and later conflicts return false below without
        // a question.
        if (answer.applyToAll)
            m_overwriteMode = answer.replace ? OverwriteMode::Overwrite : OverwriteMode::Skip;
        return answer.replace;
    }
    return m_overwriteMode == OverwriteMode::Overwrite;
}

bool CopyBatchOperation::copy(const QString& source, const QString& destination, bool replacing) {
    // Stays empty for a free name, so there is nothing to remove in that case.
    SafeFileCopy::RemoveExisting removeExisting;
    if (replacing) removeExisting = [&](QString* error) { return moveToTrash(destination, error); };
    const SafeFileCopy::Result result = SafeFileCopy::copyFile(
        source, destination, [this] { return isCancelled(); }, removeExisting);
    const QString path = HVXFilePath::logText(destination);
    switch (result.outcome) {
        case SafeFileCopy::Outcome::Copied:
            break;
        case SafeFileCopy::Outcome::Cancelled:
            return false;
        case SafeFileCopy::Outcome::RemoveFailed:
            HVXLog(QStringLiteral("Unable to remove file at ") + path + QStringLiteral(": ") +
                   result.error);
            break;
        case SafeFileCopy::Outcome::CopyFailed:
            HVXLog(QStringLiteral("Unable to copy file to ") + path + QStringLiteral(": ") +
                   result.error);
            break;
    }
    return true;
}

void CopyBatchOperation::sendFileHandled() {
    // Only the file that raises the count from 0 posts a report. If three are handled before the
    // main thread runs, the first sees 0 and posts, the others see 1 and 2, and the report counts
    // all three.
    if (m_unreportedFiles->fetch_add(1) > 0) return;
    HVXDispatchQueue::mainAsync([manager = m_manager, files = m_unreportedFiles] {
        // Reset before the loop, so a file handled meanwhile posts a new report.
        const int count = files->exchange(0);
        for (int file = 0; manager && file < count; ++file) manager->fileHandled();
    });
}
