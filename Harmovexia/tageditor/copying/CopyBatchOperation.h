#pragma once
/*
 * CopyBatchOperation: copies the files of one request, in order, on the copier's queue. Every
 * file it reaches counts once as handled, whatever became of it; a cancel stops it before the
 * next file (and within a file, whose partial copy is removed). The copier is only reached on
 * the main thread, and only while it exists: files handled while an earlier report still waits
 * for the main thread join that report, which counts them one by one.
 */
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

#include "CopyableSong.h"
#include "FileCopyingManager.h"
#include "platform/foundation/HVXOperation.h"

class CopyBatchOperation : public HVXOperation {
    Q_OBJECT
public:
    enum class OverwriteMode { Ask, Overwrite, Skip };

    CopyBatchOperation(QList<CopyableSong::FileLookup> files, QUrl baseURL,
                       FileCopyingManager* manager);

protected:
    void main() override;

private:
    // Copies one file, or decides not to; false when a cancel stopped it halfway.
    bool handle(const QUrl& source);
    // Whether an existing destination is to be replaced, asking when the mode says so.
    bool shouldReplace(const QString& destination);
    // False when a cancel stopped the copy halfway.
    bool copy(const QString& source, const QString& destination, bool replacing);
    void sendFileHandled();

    const QList<CopyableSong::FileLookup> m_files;
    const QUrl m_baseURL;
    const QPointer<FileCopyingManager> m_manager;
    OverwriteMode m_overwriteMode = OverwriteMode::Ask;
    QSet<QUrl> m_processedURLs;
    // Files handled and not yet counted on the main thread; shared with the report on its way.
    const std::shared_ptr<std::atomic<int>> m_unreportedFiles =
        std::make_shared<std::atomic<int>>(0);
};
