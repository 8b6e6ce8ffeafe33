#pragma once
/*
 * HVXThemeTableHeaderView: the column header of themed tables, always 36 points high.
 *
 * It fills its background (backgroundColor(): dark1Color or lightPaleGrayColor, reset on every
 * theme change), then, while drawCells() is on, each visible column's header cell and the sort
 * chevron of the first sort descriptor over every column whose sort key matches it, narrowed
 * where the column runs under the corner view. A theme change turns drawCells back on.
 *
 * Contract for derived headers (the song table's, the tag editor's):
 * - headerCell(column) makes the column's HVXThemeTableHeaderCell from the model's header title
 *   and alignment on first use and keeps it until the header data changes; override to configure
 *   cells.
 * - sortKey(column) is the model's header data under HVXSortKeyRole; sortDescriptors() and
 *   cornerView() come from the HVXThemeTableView the header belongs to; override both for other
 *   tables.
 * - the pressed column (mouse held on it) draws with state.value On and highlighted.
 * Main thread only.
 */
#include <QHeaderView>
#include <map>
#include <memory>

#include "HVXThemeTableHeaderCell.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "platform/managedobjects/HVXManagedObjectContext.h"

// Header data role of a column's sort key (a QString); a column without one never sorts.
inline constexpr int HVXSortKeyRole = Qt::UserRole + 0x4410;

class HVXThemeTableHeaderView : public QHeaderView, public HVXThemeBackgroundHost {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;

    explicit HVXThemeTableHeaderView(QWidget* parent = nullptr);
    ~HVXThemeTableHeaderView() override;

    bool drawCells() const { return m_drawCells; }
    void setDrawCells(bool drawCells);
    QColor backgroundColor() const override { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

    virtual HVXThemeTableHeaderCell& headerCell(int logicalIndex) const;
    virtual QString sortKey(int logicalIndex) const;
    virtual QList<HVXSortDescriptor> sortDescriptors() const;
    virtual QWidget* cornerView() const;
    // The column's header rectangle narrowed where it meets the corner view (header coordinates).
    QRect sortIndicatorFrame(int logicalIndex) const;

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel* model) override;

protected:
    virtual void appearanceChanged();
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void forgetCells();
    void drawSortIndicators(QPainter& painter) const;

    bool m_drawCells = true;
    QColor m_backgroundColor;
    int m_pressedSection = -1;
    mutable std::map<int, std::unique_ptr<HVXThemeTableHeaderCell>> m_cells;
    HVXThemedView m_themedView;
};
