#pragma once
/*
 * HVXExternalScroller: a horizontal scroll bar placed outside the scroll area it drives.
 *
 * setScrollView(area) makes the area's own horizontal bar its proxy: the area's bar is hidden
 * (it keeps working) and the two bars follow each other both ways, range, steps and value. Each
 * scroll or resize of the area's content calls scrollViewDidScroll() with the area's viewport as
 * the source; the base does nothing with it.
 *
 * It paints a rounded slot in trackColor() and a rounded knob in controlColor() (highlightColor()
 * while the knob is held) over backgroundColor(); an invalid colour paints nothing. Main thread
 * only; the area must outlive the bar or be set back to null first.
 */
#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QScrollBar>

class HVXExternalScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit HVXExternalScroller(QWidget* parent = nullptr);

    QAbstractScrollArea* scrollView() const { return m_scrollView; }
    void setScrollView(QAbstractScrollArea* scrollView);
    // The area's own horizontal bar, which this bar mirrors; null without an area.
    QScrollBar* proxyScroller() const;

    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    const QColor& controlColor() const { return m_controlColor; }
    void setControlColor(const QColor& color);
    const QColor& highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& color);
    const QColor& trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor& color);

    virtual void scrollViewDidScroll(QObject* source);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followProxy();
    void setColor(QColor& member, const QColor& color);

    QPointer<QAbstractScrollArea> m_scrollView;
    QColor m_backgroundColor;
    QColor m_controlColor;
    QColor m_highlightColor;
    QColor m_trackColor;
};
