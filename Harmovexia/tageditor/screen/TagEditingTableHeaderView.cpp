/*
 * Draws the file image over the header of the path column. paintEvent asks fileImageRect where the
 * column is at that moment, so the image follows scrolling, resizing and reordering.
 */
#include "TagEditingTableHeaderView.h"

#include <QPainter>
#include <QSvgRenderer>

#include "Harmovexia/tageditor/table/TagEditingTableModel.h"

const QImage& TagEditingTableHeaderView::fileImage() {
    // Rendered once and shared; a failed load is remembered as a null image too.
    static const QImage image = [] {
        QSvgRenderer renderer(QStringLiteral(":/images/file.svg"));
        if (!renderer.isValid()) return QImage();
        QImage rendered(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before rendering.
        rendered.fill(Qt::transparent);
        QPainter painter(&rendered);
        renderer.render(&painter);
        return rendered;
    }();
    return image;
}

QRect TagEditingTableHeaderView::fileImageRect() const {
    if (fileImage().isNull() || !model()) return {};
    for (int section = 0; section < count(); ++section) {
        if (model()->headerData(section, orientation(),
                                TagEditingTableModel::ColumnIdentifierRole) !=
            TagEditingTableModel::kPathIdentifier)
            continue;
        if (isSectionHidden(section)) return {};
        // A section 60 wide at x 100 in a header 24 high puts a 16 by 16 image at 122, 4.
        const QRect header(sectionViewportPosition(section), 0, sectionSize(section), height());
        QRect image(QPoint(), fileImage().size());
        image.moveCenter(header.center());
        return image;
    }
    return {};
}

void TagEditingTableHeaderView::paintEvent(QPaintEvent* event) {
    HVXThemeTableHeaderView::paintEvent(event);
    const QRect rect = fileImageRect();
    if (rect.isNull()) return;
    QPainter painter(viewport());
    painter.drawImage(rect.topLeft(), fileImage());
}
