/*
 * Paints the strip of artwork in a tag table cell and keeps the strips on screen current. Before a
 * paint, takeValues copies the row's strip into the one painter the column shares; drawWithFrame
 * then draws it under the base class's text and region edges. Separately, observeVisibleRows holds
 * one observation per visible row, whose callback only schedules a repaint of that row's cell, so
 * the paint that follows loads the strip through takeValues again.
 */
#include "ArtworkTableCellView.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Harmovexia/tageditor/TagEditingFile.h"
#include "TagEditingTableModel.h"
#include "TagEditingTableViewController.h"
#include "platform/foundation/Observe.h"

ArtworkTableCellView::ArtworkTableCellView() = default;
ArtworkTableCellView::~ArtworkTableCellView() = default;

void ArtworkTableCellView::setCroppedAlbumArtwork(const QImage& image) {
    m_croppedAlbumArtwork = image;
    // Decided again with each image, since the painter serves many rows: a row without a strip
    // must get back the background that the row before it switched off.
    setShouldDrawBackground(image.isNull());
}

void ArtworkTableCellView::setViewController(TagEditingTableViewController* controller) {
    m_viewController = controller;
}

QRectF ArtworkTableCellView::imageFrame(const QRectF& frame) {
    // A cell of 100 x 24 gives min(130, 92) = 92 by min(30, 22) = 22, so 4 stay free at each side
    // and 1 above and below.
    const double width = std::min(kStripSize.width(), frame.width() - 8.0);
    const double height = std::min(kStripSize.height(), frame.height() - 2.0);
    // On whole pixels, so that no edge of the strip is blended with the row's background.
    return {std::round(frame.center().x() - width / 2.0),
            std::round(frame.center().y() - height / 2.0), width, height};
}

void ArtworkTableCellView::observeVisibleRows(TagTableRowRange rows,
                                              const TagTableFileAtRow& fileAtRow) {
    // Stale entries go first because the loop below skips rows that already have one: a row that
    // now shows another file would otherwise stay tied to the old file.
    std::erase_if(m_cropObservers, [&](const auto& entry) {
        const std::shared_ptr<TagEditingFile> file = fileAtRow(entry.first);
        return !rows.contains(entry.first) || file.get() != entry.second.first;
    });
    for (qint64 row = rows.first; row <= rows.last; ++row) {
        const std::shared_ptr<TagEditingFile> file = fileAtRow(row);
        if (!file || m_cropObservers.contains(row)) continue;
        // The callback captures this, and the token lives in this painter's own map.
        auto observer = std::make_unique<Observe>(
            file.get(), QStringLiteral("croppedAlbumArtwork"),
            [this, row](const QVariant& value) { artworkDidChange(row, value); });
        m_cropObservers.emplace(row, std::pair(file.get(), std::move(observer)));
    }
}

void ArtworkTableCellView::artworkDidChange(qint64 row, const QVariant& value) {
    setCroppedAlbumArtwork(value.value<QImage>());
    auto* table = qobject_cast<QAbstractItemView*>(controlView());
    const auto* model = table ? qobject_cast<const TagEditingTableModel*>(table->model()) : nullptr;
    if (!model) return;
    const int column =
        model->columnOfIdentifier(TagEditingPropertyID(TagEditingPropertyID::Artwork).rawValue());
    // The column is looked up by identifier, and a negative result means the model has no artwork
    // column to repaint.
    if (column >= 0) table->update(model->index(int(row), column));
}

void ArtworkTableCellView::takeValues(const QModelIndex& index) {
    // Stored before the base call, which lets the table configure this cell and may hand it to
    // code that reads index().
    m_index = index;
    RegionSelectableTableCellView::takeValues(index);
    setCroppedAlbumArtwork(file() ? file()->croppedAlbumArtwork() : QImage());
}

void ArtworkTableCellView::drawWithFrame(QPainter& painter, const QRectF& frame,
                                         const HVXCellState& state) const {
    if (!m_croppedAlbumArtwork.isNull()) {
        const QRectF image = imageFrame(frame);
        QPainterPath clip;
        clip.addRoundedRect(image, kCornerRadius, kCornerRadius);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Intersecting keeps whatever clip the painter already had, so the strip can't spill past
        // it.
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.drawImage(image, m_croppedAlbumArtwork);
        painter.restore();
    }
    // Comes last so that the edges and the handle lie over the strip; with a strip set the base
    // fills no background that would cover it.
    RegionSelectableTableCellView::drawWithFrame(painter, frame, state);
}

void ArtworkTableCellView::performAction() {
    if (m_viewController) m_viewController->showArtworkPopover(this);
}
