#pragma once
/*
 * HVX8SegmentedControl and its cell HVX8SegmentedCell: a row of rounded pills (radius 4), the
 * first 4 points in from the left edge, each as wide as its segment, with its label centred
 * horizontally in "Jost-Medium" at 15 points (the system font at 15 when that is missing). The
 * selected pill is light blue with a dark blue label; the others take the look's button colour
 * and grey text; every label reads at 4.5:1 or more. A click selects the segment under the
 * pointer (one at a time).
 */
#include <QList>
#include <QWidget>
#include <memory>

#include "Harmovexia/theme/HVXAttributedString.h"
#include "Harmovexia/theme/HVXCell.h"

class HVX8SegmentedCell : public HVXCell {
public:
    struct Segment {
        QString label;
        double width = 0;
        bool selected = false;
    };

    int segmentCount() const { return int(m_segments.size()); }
    void addSegment(const QString& label, double width);
    const Segment& segment(int index) const { return m_segments.at(index); }
    // Selects index alone (-1: none).
    void selectSegment(int index);
    int selectedSegment() const;

    HVXAttributedString segmentLabel(int index) const;
    QRectF segmentPillRect(int index, const QRectF& frame) const;
    // The segment whose pill holds x, or -1.
    int segmentAt(double x, const QRectF& frame) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame,
                       const HVXCellState& state) const override;
    QSizeF cellSize() const override;

private:
    void drawSegment(QPainter& painter, int index, const QRectF& frame) const;

    QList<Segment> m_segments;
};

class HVX8SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit HVX8SegmentedControl(QWidget* parent = nullptr);
    ~HVX8SegmentedControl() override;

    HVX8SegmentedCell& cell() const { return *m_cell; }
    QSize sizeHint() const override;

signals:
    void selectedSegmentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<HVX8SegmentedCell> m_cell;
};
