#pragma once
/*
 * HVXLayerBackedScrollView: the base of the application's scroll views, a scroll area around one
 * document view.
 *
 * - The document view lives in the viewport at minus the scroll position; the scroll bars range
 *   over the part of the document wider or taller than the viewport and follow every resize of
 *   either (reflectScrolledClipView() brings them in step at once).
 * - Only the document's visible part is ever painted, so the document may be far wider than any
 *   window; it must stay a non-native widget.
 * - The viewport is filled with backgroundColor where the document does not cover it.
 * - Wheel and bar scrolling are the scroll area's own; subclasses override wheelEvent to filter.
 * Main thread only.
 */
#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>

class HVXLayerBackedScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HVXLayerBackedScrollView(QWidget* parent = nullptr);
    ~HVXLayerBackedScrollView() override;

    QWidget* documentView() const { return m_documentView; }
    // Takes the view into the viewport (the scroll view owns it); the previous one is deleted.
    virtual void setDocumentView(QWidget* view);
    // The part of the document in view, in the document's coordinates.
    QRect documentVisibleRect() const;
    void reflectScrolledClipView();

    const QColor& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QPointer<QWidget> m_documentView;
    QColor m_backgroundColor;
};
