#pragma once
/*
 * The clean-up commands of the tag editor (find and replace, trimming, letter case) as
 * processors over the rows, each run as operations on the foundation's queues.
 *
 * - TagCleanupProcessor cuts the rows into chunks of 100 and asks its subclass for each chunk's
 *   operations: background ones (which read only snapshots taken on the main thread when they
 *   were made) and main-queue ones (which write the rows, one chunk per event-loop turn).
 *   run() first waits for the rows whose tag item is on its way (TagEditingFile::awaitsTagItem:
 *   until it arrives a row shows defaults, not its file's values), then starts them all and calls
 *   its completion once, on the main thread, with the number of values changed; the processor
 *   keeps itself alive until then. numberOfRowsChanged counts the rows among them, once the
 *   completion runs.
 * - progress has 2 units per chunk; every operation made for a chunk is a child of weight 1.
 * - TagCleanupError's errors are HVXErrors of HVXTagCleanupErrorDomain with code = case, and
 *   the underlying errors as a list under "UnderlyingErrorsKey".
 * Processors are made and run on the main thread.
 */
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Harmovexia/tageditor/TagEditingPropertyID.h"
#include "platform/foundation/HVXError.h"
#include "platform/foundation/HVXOperation.h"
#include "platform/foundation/HVXProgress.h"

class HVXOperationQueue;
class TagEditingFile;

inline const QString TagCleanupUnderlyingErrorsKey = QStringLiteral("UnderlyingErrorsKey");

enum class TagCleanupError { missingInput = 1, findReplaceFailed = 2, saveFailed = 3 };

// The error of a case: userInfo with the underlying errors (an HVXError list, maybe empty) under
// "UnderlyingErrorsKey".
HVXError tagCleanupError(TagCleanupError error, QVariantMap userInfo = {},
                         const QList<HVXError>& underlyingErrors = {});
QList<HVXError> tagCleanupUnderlyingErrors(const HVXError& error);

using TagCleanupFiles = std::vector<std::shared_ptr<TagEditingFile>>;
using TagCleanupProperties = QList<TagEditingPropertyID>;

// Title, Artist, Album, Genre, PrimaryComment, Grouping and Key: the properties holding texts.
bool isStringProperty(TagEditingPropertyID id);

// Consecutive slices of size elements; none for no files.
std::vector<TagCleanupFiles> chunked(const TagCleanupFiles& files, std::size_t size);

class TagCleanupOperation : public HVXOperation {
    Q_OBJECT
public:
    TagCleanupOperation(TagCleanupFiles files, TagCleanupProperties properties);

    const TagCleanupFiles& files() const { return m_files; }
    const TagCleanupProperties& properties() const { return m_properties; }
    // Total: the number of files, until the subclass says otherwise.
    const std::shared_ptr<HVXProgress>& progress() const { return m_progress; }
    // Read once the operation has finished.
    qint64 numberOfChangesMade() const { return m_numberOfChangesMade; }
    // The rows those changes were made in.
    qint64 numberOfRowsChanged() const { return m_numberOfRowsChanged; }
    const HVXError& error() const { return m_error; }

protected:
    // A value of row changed; rows are changed one after another, each once.
    void addChange(const TagEditingFile& row);
    void setError(const HVXError& error) { m_error = error; }
    // Completes the progress of an operation that has no units left (a total of 0 included), so
    // that the processor's progress can complete.
    void finishProgress();

private:
    const TagCleanupFiles m_files;
    const TagCleanupProperties m_properties;
    const std::shared_ptr<HVXProgress> m_progress;
    qint64 m_numberOfChangesMade = 0;
    qint64 m_numberOfRowsChanged = 0;
    const TagEditingFile* m_lastRowChanged = nullptr;
    HVXError m_error;
};

using TagCleanupOperations = std::vector<std::shared_ptr<TagCleanupOperation>>;

class TagCleanupProcessor : public std::enable_shared_from_this<TagCleanupProcessor> {
public:
    using Completion = std::function<void(qint64 numberOfChanges)>;
    static constexpr std::size_t kChunkSize = 100;

    TagCleanupProcessor(const TagCleanupFiles& files, TagCleanupProperties properties);
    virtual ~TagCleanupProcessor();

    const std::shared_ptr<HVXProgress>& progress() const { return m_progress; }
    const std::vector<TagCleanupFiles>& fileChunks() const { return m_fileChunks; }
    const TagCleanupProperties& properties() const { return m_properties; }
    const TagCleanupOperations& backgroundOperations() const { return m_backgroundOperations; }
    const TagCleanupOperations& mainQueueOperations() const { return m_mainQueueOperations; }

    // Once per processor, on the main thread; the processor must be owned by a shared_ptr.
    void run(Completion completion = {});
    // The rows the run changed values in; read from its completion on.
    qint64 numberOfRowsChanged() const;

protected:
    struct ChunkOperations {
        TagCleanupOperations background;
        TagCleanupOperations mainQueue;
    };
    // The operations of one chunk, none by default. Every operation made goes through adopt.
    virtual std::optional<ChunkOperations> operations(const TagCleanupFiles& chunk);
    // Makes the operation a child of progress worth one unit.
    template <class Operation>
    std::shared_ptr<Operation> adopt(std::shared_ptr<Operation> operation) {
        m_progress->addChild(operation->progress(), 1);
        return operation;
    }

private:
    // Makes and starts the operations, which complete with m_completion.
    void start();
    // An awaited row has its tag item, or is gone; the last one starts the run.
    void rowArrived(const TagEditingFile* row);

    const std::vector<TagCleanupFiles> m_fileChunks;
    const std::shared_ptr<HVXProgress> m_progress;
    const TagCleanupProperties m_properties;
    TagCleanupOperations m_backgroundOperations;
    TagCleanupOperations m_mainQueueOperations;
    std::unique_ptr<HVXOperationQueue> m_backgroundQueue;
    std::shared_ptr<TagCleanupProcessor> m_keepAlive;
    Completion m_completion;
    // The rows run waits for, and the context of its connections to them.
    QSet<const TagEditingFile*> m_awaitedRows;
    std::unique_ptr<QObject> m_arrivals;
};
