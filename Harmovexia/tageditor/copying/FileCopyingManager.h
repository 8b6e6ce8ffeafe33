#pragma once
/*
 * FileCopyingManager: copies songs' files into a folder, one batch a request, one batch at a
 * time on a queue of width 1.
 *
 * - copySongs queues a batch, whose songs' files are found as the batch reaches them
 *   (CopyableSong); remainingFileCount and progress count the files of every request made since
 *   the queue was last empty, and fall as files are handled (copied, skipped, refused or
 *   failed). isCopying follows the queue's operation count; the copy window is shown and closed
 *   with it.
 * - A destination that exists is asked about (overwriteQuestion, on the main thread, while the
 *   worker waits); "Apply to all files" binds the rest of that batch. Replaced files go to the
 *   Trash once the new copy is complete; only regular files are replaced, and a destination that
 *   is the source itself is never touched.
 * - Failures are logged, never shown.
 * The properties change on the main thread only; every call is made there.
 */
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

#include "CopyableSong.h"
#include "platform/foundation/HVXOperationQueue.h"
#include "platform/foundation/HVXProgress.h"

class HVXDataSong;
class HVXAnalysisFile;
class FileCopyingWindowController;

class FileCopyingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCopying READ isCopying WRITE setCopying NOTIFY isCopyingChanged)
    Q_PROPERTY(qint64 remainingFileCount READ remainingFileCount WRITE setRemainingFileCount NOTIFY
                   remainingFileCountChanged)

public:
    struct OverwriteAnswer {
        bool replace = false;
        bool applyToAll = false;
    };
    // Asked with the name of the file that exists; the default shows the alert.
    using OverwriteQuestion = std::function<OverwriteAnswer(const QString& fileName)>;

    FileCopyingManager();
    ~FileCopyingManager() override;

    static FileCopyingManager& sharedManager();

    void copySongs(const QList<HVXDataSong*>& songs, const QUrl& baseURL);
    void copySongs(const QList<HVXAnalysisFile*>& rows, const QUrl& baseURL);
    // The files to copy, in order; an empty URL stands for a row without a file.
    void copyFiles(const QList<QUrl>& sources, const QUrl& baseURL);
    void cancelCopying();
    void bringWindowToFront();

    bool isCopying() const { return m_copying; }
    void setCopying(bool copying);
    qint64 remainingFileCount() const { return m_remainingFileCount; }
    void setRemainingFileCount(qint64 count);
    HVXProgress& progress() { return *m_progress; }
    HVXOperationQueue& operationQueue() { return m_operationQueue; }

    // Tests answer the question through this.
    void setOverwriteQuestion(OverwriteQuestion question);
    OverwriteAnswer askOverwrite(const QString& destinationPath);
    // Made on first use.
    FileCopyingWindowController& windowController();

    // One file was handled.
    void fileHandled();
    bool isTearingDown() const { return m_tearingDown; }

signals:
    void isCopyingChanged();
    void remainingFileCountChanged();

private:
    void queueBatch(QList<CopyableSong::FileLookup> files, const QUrl& baseURL);

    bool m_copying = false;
    qint64 m_remainingFileCount = 0;
    // Batches queued whose end has not reached the main thread yet.
    int m_unendedBatches = 0;
    bool m_tearingDown = false;
    std::shared_ptr<HVXProgress> m_progress;
    HVXOperationQueue m_operationQueue;
    OverwriteQuestion m_overwriteQuestion;
    std::unique_ptr<FileCopyingWindowController> m_windowController;
};
