#pragma once
/*
 * HVXThemeItemDelegate: the one item delegate of themed tables; it hosts painter cells.
 *
 * For each index it takes the column's cell (setColumnCell(), else the default HVXThemeCell),
 * loads it with takeValues(index) and draws it over the item's rectangle with cellState(): the
 * row's selection (as the view's selection model holds it) is the cell's highlighted state. It
 * draws no selection or focus of its own; the table does. A cell whose text is elided shows the
 * whole text as a tool tip at its expansion frame; an editor the delegate opens is coloured by the
 * cell (setUpFieldEditor).
 *
 * Contract for derived delegates (the song and tag tables): cellForIndex() and cellState() are
 * virtual; cells are owned by the delegate and draw for the view given at construction.
 */
#include <QStyledItemDelegate>
#include <map>
#include <memory>

#include "HVXThemeCell.h"

class QAbstractItemView;

class HVXThemeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HVXThemeItemDelegate(QAbstractItemView& view);
    ~HVXThemeItemDelegate() override;

    void setColumnCell(int column, std::unique_ptr<HVXThemeCell> cell);
    // The cell of every column that has none of its own (an HVXThemeCell unless set).
    void setDefaultCell(std::unique_ptr<HVXThemeCell> cell);
    virtual HVXThemeCell& cellForIndex(const QModelIndex& index) const;
    virtual HVXCellState cellState(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    void adopt(HVXThemeCell& cell) const;

    QAbstractItemView& m_view;
    std::unique_ptr<HVXThemeCell> m_defaultCell;
    std::map<int, std::unique_ptr<HVXThemeCell>> m_columnCells;
};
