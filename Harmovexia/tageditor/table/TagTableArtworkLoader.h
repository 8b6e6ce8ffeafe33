#pragma once
/*
 * TagTableArtworkLoader: loads the artwork strips of the tag table's visible rows, one at a time
 * on "com.harmovexia.TagEditing.ArtworkLoadingQueue".
 *
 * - rowDidAppear starts a load for a row whose file has artwork, no strip yet and no load pending
 *   for the row; the load reads the file's full-size artwork (the row's locked copy, or the file),
 *   makes the 130 x 30 strip and sets it as the file's croppedAlbumArtwork on the main thread.
 * - rowDidDisappear cancels the row's load: a cancelled load sets no strip, even when its result
 *   is already on its way to the main thread.
 * - setVisibleRows tells the rows that entered and left since the last call, in row order.
 * - A load holds itself, its file and the loader weakly; the row's entry goes when its load has
 *   finished or was cancelled. Destroying the loader cancels its loads and waits for the
 *   running one, serving the main-thread hops it waits for.
 * Main thread, but for the load itself.
 */
#include <QHash>
#include <QObject>
#include <memory>

#include "TagTableRows.h"

class HVXOperation;
class HVXOperationQueue;
class TagEditingFile;

class TagTableArtworkLoader : public QObject {
    Q_OBJECT
public:
    explicit TagTableArtworkLoader(QObject* parent = nullptr);
    ~TagTableArtworkLoader() override;

    void rowDidAppear(qint64 row, const std::shared_ptr<TagEditingFile>& file);
    void rowDidDisappear(qint64 row);
    void setVisibleRows(TagTableRowRange rows, const TagTableFileAtRow& fileAtRow);

    HVXOperationQueue& imageLoadingQueue() { return *m_imageLoadingQueue; }
    const QHash<qint64, std::shared_ptr<HVXOperation>>& imageLoadOperations() const {
        return m_imageLoadOperations;
    }

private:
    void loadDidEnd(qint64 row, const HVXOperation* operation);

    QHash<qint64, std::shared_ptr<HVXOperation>> m_imageLoadOperations;
    std::unique_ptr<HVXOperationQueue> m_imageLoadingQueue;
    TagTableRowRange m_visibleRows;
};
