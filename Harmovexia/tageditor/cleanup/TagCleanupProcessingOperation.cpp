/*
 * Runs a clean-up over the rows in chunks and counts what it changed. run() holds the processor
 * alive and waits until no row's tag item is outstanding; start() then asks the subclass for the
 * operations of each chunk, queues them and adds a last operation that depends on them all. That
 * last one sums the counters the operations kept through addChange, calls the completion and
 * releases the processor. The error helpers pack a list of errors into userInfo and read it back.
 */
#include "TagCleanupProcessingOperation.h"

#include "Harmovexia/tageditor/TagEditingFile.h"
#include "platform/foundation/HVXOperationQueue.h"

HVXError tagCleanupError(TagCleanupError error, QVariantMap userInfo,
                         const QList<HVXError>& underlyingErrors) {
    QVariantList errors;
    errors.reserve(underlyingErrors.size());
    for (const HVXError& underlying : underlyingErrors)
        errors.append(QVariant::fromValue(underlying));
    // Replaces any value the caller's userInfo has under this key. The key is present even when
    // the list is empty.
    userInfo.insert(TagCleanupUnderlyingErrorsKey, errors);
    return HVXError(HVXTagCleanupErrorDomain, qint64(error), std::move(userInfo));
}

// An error without the key gives an empty list, since an invalid QVariant converts to one.
QList<HVXError> tagCleanupUnderlyingErrors(const HVXError& error) {
    QList<HVXError> errors;
    for (const QVariant& value : error.userInfo().value(TagCleanupUnderlyingErrorsKey).toList())
        errors.append(value.value<HVXError>());
    return errors;
}

// TagEditingFileSearch derives its searched properties from this, and its FoldedRow has room for
// exactly these seven and a file name. A further case here needs a larger array there.
bool isStringProperty(TagEditingPropertyID id) {
    switch (id) {
        case TagEditingPropertyID::Title:
        case TagEditingPropertyID::Artist:
        case TagEditingPropertyID::Album:
        case TagEditingPropertyID::Genre:
        case TagEditingPropertyID::PrimaryComment:
        case TagEditingPropertyID::Grouping:
        case TagEditingPropertyID::Key:
            return true;
        default:
            return false;
    }
}

// 250 files with size 100 give the slices 0 to 99, 100 to 199 and 200 to 249; the min keeps the
// last one inside the vector. size must be above 0, or start would never advance.
std::vector<TagCleanupFiles> chunked(const TagCleanupFiles& files, std::size_t size) {
    std::vector<TagCleanupFiles> chunks;
    for (std::size_t start = 0; start < files.size(); start += size) {
        const auto end = files.begin() + qsizetype(std::min(files.size(), start + size));
        chunks.emplace_back(files.begin() + qsizetype(start), end);
    }
    return chunks;
}

TagCleanupOperation::TagCleanupOperation(TagCleanupFiles files, TagCleanupProperties properties)
    : m_files(std::move(files)),
      m_properties(std::move(properties)),
      m_progress(HVXProgress::progressWithTotalUnitCount(qint64(m_files.size()))) {}

// Compares only with the row changed last, so a row's changes must come one after another. Two
// values changed in one row and then one in another count as 3 changes in 2 rows; returning to the
// first row would count it again.
void TagCleanupOperation::addChange(const TagEditingFile& row) {
    ++m_numberOfChangesMade;
    if (&row == m_lastRowChanged) return;
    m_lastRowChanged = &row;
    ++m_numberOfRowsChanged;
}

// A total of 0 is raised to 1 first, so that there is a unit to complete.
void TagCleanupOperation::finishProgress() {
    m_progress->setTotalUnitCount(std::max<qint64>(m_progress->totalUnitCount(), 1));
    m_progress->setCompletedUnitCount(m_progress->totalUnitCount());
}

// The progress total reads m_fileChunks, which is declared before m_progress and therefore
// initialized first; keep that order in the class. 250 rows make 3 chunks and so 6 units.
TagCleanupProcessor::TagCleanupProcessor(const TagCleanupFiles& files,
                                         TagCleanupProperties properties)
    : m_fileChunks(chunked(files, kChunkSize)),
      m_progress(HVXProgress::progressWithTotalUnitCount(2 * qint64(m_fileChunks.size()))),
      m_properties(std::move(properties)) {}

TagCleanupProcessor::~TagCleanupProcessor() = default;

std::optional<TagCleanupProcessor::ChunkOperations> TagCleanupProcessor::operations(
    const TagCleanupFiles&) {
    return std::nullopt;
}

void TagCleanupProcessor::run(Completion completion) {
    // The caller may drop its pointer right after run, as TagEditingFilesController::trim does.
    // The completion operation releases this one.
    m_keepAlive = shared_from_this();
    m_completion = std::move(completion);
    // Context of the connections below: they end when it is destroyed with the processor, so their
    // lambdas cannot use a dead this.
    m_arrivals = std::make_unique<QObject>();
    for (const TagCleanupFiles& chunk : m_fileChunks) {
        for (const std::shared_ptr<TagEditingFile>& row : chunk) {
            if (!row->awaitsTagItem()) continue;
            TagEditingFile* awaited = row.get();
            m_awaitedRows.insert(awaited);
            QObject::connect(row.get(), &TagEditingFile::tagItemChanged, m_arrivals.get(),
                             [this, awaited] {
                                 // Still on its way after a change, say after a rename.
                                 if (!awaited->awaitsTagItem()) rowArrived(awaited);
                             });
            // The address serves only as a key into m_awaitedRows here; rowArrived must not read
            // through it, as the row is being destroyed.
            QObject::connect(row.get(), &QObject::destroyed, m_arrivals.get(),
                             [this, awaited] { rowArrived(awaited); });
        }
    }
    // With no row to wait for, the operations are made and queued before run returns.
    if (m_awaitedRows.isEmpty()) start();
}

void TagCleanupProcessor::rowArrived(const TagEditingFile* row) {
    // A row that signals again is no longer in the set, so remove fails and start cannot run a
    // second time.
    if (!m_awaitedRows.remove(row) || !m_awaitedRows.isEmpty()) return;
    m_arrivals->disconnect();
    start();
}

qint64 TagCleanupProcessor::numberOfRowsChanged() const {
    qint64 rows = 0;
    // The chunks share no row.
    for (const auto& operation : m_backgroundOperations) rows += operation->numberOfRowsChanged();
    for (const auto& operation : m_mainQueueOperations) rows += operation->numberOfRowsChanged();
    return rows;
}

void TagCleanupProcessor::start() {
    for (const TagCleanupFiles& chunk : m_fileChunks) {
        std::optional<ChunkOperations> chunkOperations = operations(chunk);
        if (!chunkOperations) continue;
        m_backgroundOperations.insert(m_backgroundOperations.end(),
                                      chunkOperations->background.begin(),
                                      chunkOperations->background.end());
        m_mainQueueOperations.insert(m_mainQueueOperations.end(),
                                     chunkOperations->mainQueue.begin(),
                                     chunkOperations->mainQueue.end());
    }

    // Depends on every operation, so the counters are final when it sums them. It is queued even
    // when no chunk gave operations, and then reports 0. The completion is moved out of the
    // member, one reason why a processor can run only once.
    auto completionOperation =
        HVXBlockOperation::blockOperationWithBlock([this, completion = std::move(m_completion)] {
            qint64 total = 0;
            for (const auto& operation : m_backgroundOperations)
                total += operation->numberOfChangesMade();
            for (const auto& operation : m_mainQueueOperations)
                total += operation->numberOfChangesMade();
            if (completion) completion(total);
            // Last: this may be the processor's final owner.
            const std::shared_ptr<TagCleanupProcessor> self = std::move(m_keepAlive);
        });
    for (const auto& operation : m_backgroundOperations)
        completionOperation->addDependency(operation);
    for (const auto& operation : m_mainQueueOperations)
        completionOperation->addDependency(operation);

    // The background queue is made only when there is something to put on it, and belongs to this
    // processor; the main queue is shared.
    if (!m_backgroundOperations.empty()) {
        if (!m_backgroundQueue) m_backgroundQueue = std::make_unique<HVXOperationQueue>();
        m_backgroundQueue->addOperations(
            {m_backgroundOperations.begin(), m_backgroundOperations.end()}, false);
    }
    HVXOperationQueue& mainQueue = HVXOperationQueue::mainQueue();
    mainQueue.addOperations({m_mainQueueOperations.begin(), m_mainQueueOperations.end()}, false);
    mainQueue.addOperation(completionOperation);
}
