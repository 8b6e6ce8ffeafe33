#pragma once
/*
 * The song table's companions, each a small widget that picks its colours when it paints:
 * - HVXAnalysisDropHighlightView: over the viewport while a file drag hovers, a pale frame
 *   (0.89, 0.925, 0.969 at 0.7) around an open rounded window 8 points in, whose bottom stops
 *   38 points above the viewport's; it lets the mouse through.
 * - HVXEmptyQueueView: over the table while the selected analysis queue is empty: the drop
 *   icon, "Drop files here to analyze them" and two lines of help (white or black, and
 *   darkTextGrayColor or lightTextColor, by the look).
 * - HVXSongsTableCornerView: the corner above the vertical scroller: "..." centred in the column
 *   titles' font and colour; a click (without Control) opens the Displayed Columns menu.
 * - HVXSongsTableFileIcon: the file icon drawn over the path column's header; it lets the mouse
 *   through. HVXFileIconImage() makes a new tinted image at each call, leaving no shared image
 *   changed.
 */
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "Harmovexia/theme/HVXThemedView.h"
#include "Harmovexia/theme/tables/HVXThemeTableCornerView.h"

class QMenu;

// The file icon, white in the dark look and darkGray in the light one.
QImage HVXFileIconImage(bool dark);

class HVXAnalysisDropHighlightView : public QWidget {
    Q_OBJECT
public:
    explicit HVXAnalysisDropHighlightView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HVXEmptyQueueView : public QWidget {
    Q_OBJECT
public:
    explicit HVXEmptyQueueView(QWidget* parent = nullptr);
    QLabel& dragMessage() const { return *m_dragMessage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void appearanceChanged();

    QLabel* m_dragMessage;
    QLabel* m_dragInfo1;
    QLabel* m_dragInfo2;
    HVXThemedView m_themedView;
};

class HVXSongsTableCornerView : public HVXThemeTableCornerView {
    Q_OBJECT
public:
    explicit HVXSongsTableCornerView(QWidget* parent = nullptr);
    QMenu* menu() const { return m_menu; }
    void setMenu(QMenu* menu) { m_menu = menu; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QMenu> m_menu;
};

class HVXSongsTableFileIcon : public QWidget {
    Q_OBJECT
public:
    explicit HVXSongsTableFileIcon(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
