#pragma once
/*
 * HVXDataSongEditorContainerView: frames the editor's scroll view with a 4-point cyan outline
 * (20FCFF) rounded at radius 12 on every corner but the upper-left one, where the title tab
 * joins, and rounds the scroll view's lower-right corner at radius 10 with an antialiased clip
 * that follows every resize.
 *
 * HVXEditorTitleView: the light strip behind the editor's header (white 0.96), white right of
 * its slanted view's left edge with a 45° slant, outlined in white 0.74.
 */
#include <QColor>
#include <QPointer>
#include <QWidget>

class HVXDataSongEditorContainerView : public QWidget {
    Q_OBJECT
public:
    // The cyan of the outline, shared with the title tab that joins it.
    static QColor outlineColor();

    static constexpr double kOutlineWidth = 4.0;
    static constexpr double kOutlineRadius = 12.0;
    static constexpr double kScrollViewRadius = 10.0;

    explicit HVXDataSongEditorContainerView(QWidget* parent = nullptr);
    ~HVXDataSongEditorContainerView() override;

    QWidget* editorScrollView() const { return m_editorScrollView; }
    void setEditorScrollView(QWidget* scrollView);
    void updateMask();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class CornerMask;

    QPointer<QWidget> m_editorScrollView;
    CornerMask* m_cornerMask = nullptr;
};

class HVXEditorTitleView : public QWidget {
    Q_OBJECT
public:
    explicit HVXEditorTitleView(QWidget* parent = nullptr);

    // The child whose left edge starts the white area (the title field); none: x = 0.
    void setSlantedView(QWidget* view);

    // The strip's colours in the current look: its texts (dark grey in the light look, white in
    // the dark one), its quieter texts, the bar, the area right of the slant and the line.
    static QColor textColor();
    static QColor secondaryTextColor();
    static QColor barColor();
    static QColor areaColor();
    static QColor lineColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_slantedView;
};
