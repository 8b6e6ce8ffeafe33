#pragma once
/*
 * ArtworkTableCellView: the painter of the tag table's Artwork column. It draws its row's
 * croppedAlbumArtwork (the 130 x 30 strip) clipped to a rounded rectangle of radius 2 over the
 * image frame, the region's edges and fill handle on top; a row without a strip gets the cells'
 * usual background instead.
 *
 * - takeValues loads the row's strip before each paint and keeps the row's index: a second click
 *   on the only selected artwork cell (performAction) asks viewController to open the popover
 *   for that row.
 * - The rows on screen are observed (observeVisibleRows): when a row's croppedAlbumArtwork
 *   changes, through an Observe token on the row, the painter takes the new strip and repaints
 *   that row's cell, without the row being reloaded. Rows that leave the screen are no longer
 *   observed; a destroyed row ends its observation.
 * Main thread.
 */
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <memory>
#include <unordered_map>

#include "RegionSelectableTableCellView.h"
#include "RegionSelectableTableView.h"
#include "TagTableRows.h"

class Observe;
class TagEditingTableViewController;

class ArtworkTableCellView : public RegionSelectableTableCellView, public ActionableCellView {
public:
    static constexpr double kCornerRadius = 2.0;
    static constexpr QSizeF kStripSize{130.0, 30.0};

    ArtworkTableCellView();
    ~ArtworkTableCellView() override;

    const QImage& croppedAlbumArtwork() const { return m_croppedAlbumArtwork; }
    void setCroppedAlbumArtwork(const QImage& image);
    TagEditingTableViewController* viewController() const { return m_viewController; }
    void setViewController(TagEditingTableViewController* controller);
    const QPersistentModelIndex& index() const { return m_index; }

    // The strip's frame inside a cell's frame: the strip's size, centred on whole pixels,
    // narrower when the column is.
    static QRectF imageFrame(const QRectF& frame);
    void observeVisibleRows(TagTableRowRange rows, const TagTableFileAtRow& fileAtRow);
    qsizetype observedRowCount() const { return qsizetype(m_cropObservers.size()); }

    void takeValues(const QModelIndex& index) override;
    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;
    void performAction() override;

private:
    void artworkDidChange(qint64 row, const QVariant& value);

    QImage m_croppedAlbumArtwork;
    QPersistentModelIndex m_index;
    QPointer<TagEditingTableViewController> m_viewController;
    std::unordered_map<qint64, std::pair<const TagEditingFile*, std::unique_ptr<Observe>>>
        m_cropObservers;
};
