#pragma once
/*
 * HVXITunesTableView: the playlist table of the import window. A themed table (background,
 * themed cells, corner view and scrollers in the look) with 38-point rows, header cells drawn
 * without dividers and the joined rounded selection of HVXITunesTableRowView; any change of the
 * selection redraws it whole, as a row's shape depends on its neighbours.
 *
 * rowDoubleClicked(row) follows a double click on a row (none below the last row). When the row
 * was selected before the gesture began, the selection of that moment is restored first, so a
 * double click inside a selection keeps the whole selection.
 */
#include <QElapsedTimer>
#include <QList>

#include "Harmovexia/theme/tables/HVXThemeTableView.h"

class HVXITunesTableView : public HVXThemeTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 38;

    explicit HVXITunesTableView(QWidget* parent = nullptr);

    using HVXThemeTableView::rowHeight;
    int rowHeight() const override { return kRowHeight; }
    void setModel(QAbstractItemModel* model) override;
    QList<int> selectedRowNumbers() const;

signals:
    void rowDoubleClicked(int row);

protected:
    void highlightSelection(QPainter& painter, const QRect& clip) override;
    void rowsSelectionChanged(int first, int last) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void hideHeaderDividers();
    void selectRows(const QList<int>& rows);

    QList<int> m_selectionAtGestureStart;
    QElapsedTimer m_sinceLastPress;
};
