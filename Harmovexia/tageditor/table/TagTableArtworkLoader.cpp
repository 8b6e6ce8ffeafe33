#include "TagTableArtworkLoader.h"

#include <QImage>
#include <QPointer>
#include <chrono>
#include <thread>

#include "Harmovexia/songtags/HVXArtworkStripImage.h"
#include "Harmovexia/tageditor/TagEditingFile.h"
#include "platform/foundation/HVXDispatchQueue.h"
#include "platform/foundation/HVXOperationQueue.h"

namespace {

std::shared_ptr<HVXOperation> stripLoad(const std::shared_ptr<TagEditingFile>& file) {
    // The block reaches its own operation weakly, through this cell filled once it exists.
    auto self = std::make_shared<std::weak_ptr<HVXOperation>>();
    std::weak_ptr<TagEditingFile> weakFile = file;
    auto load = std::make_shared<HVXBlockOperation>([self, weakFile] {
        const std::weak_ptr<HVXOperation> weakOperation = *self;
        const auto isCancelled = [&weakOperation] {
            const std::shared_ptr<HVXOperation> operation = weakOperation.lock();
            return !operation || operation->isCancelled();
        };
        const std::shared_ptr<TagEditingFile> file = weakFile.lock();
        if (!file || isCancelled()) return;
        const QImage artwork = file->fullSizeAlbumArtwork();
        if (artwork.isNull() || isCancelled()) return;
        const QImage strip = HVXArtworkStripImage(artwork);
        if (isCancelled()) return;
        HVXDispatchQueue::mainAsync([weakOperation, weakFile, strip] {
            const std::shared_ptr<HVXOperation> operation = weakOperation.lock();
            const std::shared_ptr<TagEditingFile> file = weakFile.lock();
            if (operation && !operation->isCancelled() && file) file->setCroppedAlbumArtwork(strip);
        });
    });
    *self = load;
    return load;
}

}  // namespace

TagTableArtworkLoader::TagTableArtworkLoader(QObject* parent)
    : QObject(parent),
      m_imageLoadingQueue(std::make_unique<HVXOperationQueue>(
          QStringLiteral("com.harmovexia.TagEditing.ArtworkLoadingQueue"), 1)) {}

TagTableArtworkLoader::~TagTableArtworkLoader() {
    // A running load may wait for the main thread (a song's file URL is read there): serve its
    // hops while it ends, never wait on it blindly.
    m_imageLoadingQueue->cancelAllOperations();
    while (m_imageLoadingQueue->operationCount() > 0) {
        HVXDispatchQueue::runWaitingMainBlocks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TagTableArtworkLoader::rowDidAppear(qint64 row, const std::shared_ptr<TagEditingFile>& file) {
    if (!file || !file->hasArtwork() || !file->croppedAlbumArtwork().isNull() ||
        m_imageLoadOperations.contains(row))
        return;
    std::shared_ptr<HVXOperation> load = stripLoad(file);
    // Runs on the main thread once the load has ended, cancelled or not (and never after the
    // application has gone).
    load->setCompletionBlock(
        [loader = QPointer(this), row, operation = std::weak_ptr<HVXOperation>(load)] {
            if (loader) loader->loadDidEnd(row, operation.lock().get());
        });
    m_imageLoadOperations.insert(row, load);
    m_imageLoadingQueue->addOperation(load);
}

void TagTableArtworkLoader::rowDidDisappear(qint64 row) {
    if (const std::shared_ptr<HVXOperation> load = m_imageLoadOperations.take(row)) load->cancel();
}

void TagTableArtworkLoader::setVisibleRows(TagTableRowRange rows,
                                           const TagTableFileAtRow& fileAtRow) {
    const TagTableRowRange previous = m_visibleRows;
    m_visibleRows = rows;
    for (qint64 row = previous.first; row <= previous.last; ++row)
        if (!rows.contains(row)) rowDidDisappear(row);
    for (qint64 row = rows.first; row <= rows.last; ++row)
        if (!previous.contains(row)) rowDidAppear(row, fileAtRow(row));
}

void TagTableArtworkLoader::loadDidEnd(qint64 row, const HVXOperation* operation) {
    // A row that left and came back has a newer load under the same index.
    const auto entry = m_imageLoadOperations.constFind(row);
    if (entry != m_imageLoadOperations.cend() && entry->get() == operation)
        m_imageLoadOperations.erase(entry);
}
