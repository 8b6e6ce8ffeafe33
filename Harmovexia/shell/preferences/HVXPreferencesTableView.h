#pragma once
/*
 * The preferences' section list and its look.
 * - HVXPreferencesTableView: one column of section titles, every row 38 points high; the
 *   selected row is filled with lineColor in the light look and dark2Color in the dark look and
 *   nothing else marks it. The arrow keys select the rows, and so the pages; focused from the
 *   keyboard, the current row wears the focus ring (HVXFocusRing).
 * - HVXPreferencesCell: the title painter: "Jost-Book" 15 (the system font at 13 without it),
 *   darkGray in the light look and white in the dark look, in the row inset by 3 points left and
 *   right and moved 4 points up.
 * - HVXHeadingColor: the heading colour of a value: white 51/255 for 0, 160/255 otherwise.
 */
#include <QColor>
#include <QFont>
#include <QListWidget>
#include <QStyledItemDelegate>

#include "Harmovexia/theme/HVXThemedView.h"

class HVXPreferencesCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QFont titleFont();
    static QColor textColor();
    static QRectF titleRect(const QRectF& cellFrame);
    static QColor selectionColor();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class HVXPreferencesTableView : public QListWidget {
    Q_OBJECT
public:
    explicit HVXPreferencesTableView(QWidget* parent = nullptr);

    int rowHeight() const;

private:
    HVXThemedView m_themedView{*this};
};

QColor HVXHeadingColor(const QVariant& value);
