/*
 * Paints and sizes the rows of the preferences' section list. The list installs the delegate, and
 * for each row the delegate layers the selection fill, the focus ring and the title, taking its
 * colours from the current look on every paint. The row height comes from the view controller's
 * constant, so the delegate and the empty list's rowHeight() agree.
 */
#include "HVXPreferencesTableView.h"

#include <QPainter>

#include "Harmovexia/shell/preferences/HVXPreferencesViewController.h"
#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFocusRing.h"
#include "Harmovexia/theme/HVXFonts.h"

namespace {

constexpr double kFocusRingRadius = 3.0;

}  // namespace

QFont HVXPreferencesCell::titleFont() {
    const std::optional<QFont> jost = HVXFonts::shared().font(QStringLiteral("Jost-Book"), 15);
    return jost ? *jost : HVXFonts::systemFont(13);
}

QColor HVXPreferencesCell::textColor() {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::darkGray();
}

QColor HVXPreferencesCell::selectionColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : HVXColors::lineColor();
}

QRectF HVXPreferencesCell::titleRect(const QRectF& cellFrame) {
    // Inset 3 left and right, then 4 points up (the y-up offset of -4 moves the text higher).
    return cellFrame.adjusted(3, 0, -3, 0).translated(0, -4);
}

void HVXPreferencesCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The view hands the same painter to each row, so the font and pen set below must not leak
    // into the next one.
    painter->save();
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, selectionColor());
    // option.widget may be null, so it is tested before isShown() dereferences it.
    if ((option.state & QStyle::State_HasFocus) && option.widget &&
        HVXFocusRing::isShown(*option.widget)) {
        HVXFocusRing::draw(*painter, option.rect, kFocusRingRadius);
    }
    painter->setFont(titleFont());
    painter->setPen(textColor());
    // With titleRect(), a row 200 wide and 38 high puts its title between x 15 and 197, centred at
    // y 15 instead of 19.
    const QRectF frame = QRectF(option.rect).adjusted(12, 0, 0, 0);
    painter->drawText(titleRect(frame), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize HVXPreferencesCell::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(),
            HVXPreferencesViewController::kRowHeight};
}

HVXPreferencesTableView::HVXPreferencesTableView(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("categories"));
    // setItemDelegate() takes no ownership; the list owns the delegate as its parent.
    setItemDelegate(new HVXPreferencesCell(this));
    setUniformItemSizes(true);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
}

int HVXPreferencesTableView::rowHeight() const {
    // An empty list has no item to measure.
    return count() > 0 ? visualItemRect(item(0)).height()
                       : HVXPreferencesViewController::kRowHeight;
}

QColor HVXHeadingColor(const QVariant& value) {
    const int white = value.toInt() == 0 ? 51 : 160;
    return QColor(white, white, white);
}
