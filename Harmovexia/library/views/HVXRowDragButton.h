#pragma once
/*
 * HVXRowDragButton: a button inside a row of a table that answers a click with its action and
 * lets a drag that starts on it drag the row.
 *
 * With an action, a press dims the button to half opacity and is held back; a drag fades it
 * back in, hands the held press to the row (the table's viewport) and then the drag itself, so
 * the table drags the row as if the press had been its own; a single click released inside the
 * button runs the action. (Qt keeps sending a dragged press's release to the button, so once
 * the press is handed over the release goes to the row too.) A release of another click count
 * reaches the row only once the press has been handed over. Without an action every press, drag and
 * release goes to the row. Its image fills the button, clipped to corners of radius 2. Main thread
 * only.
 */
#include <QEvent>
#include <QPushButton>
#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QMouseEvent;

class HVXRowDragButton : public QPushButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit HVXRowDragButton(QWidget* parent = nullptr);
    ~HVXRowDragButton() override;

    bool hasAction() const { return bool(m_action); }
    void setAction(Action action) { m_action = std::move(action); }
    // The widget the row's events go to: the viewport of the item view the button sits in.
    QWidget* rowView() const;
    double alpha() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void holdPress(const QMouseEvent& event, int clickCount);
    // Sends a copy of event, as type, to the row at the same place on screen.
    void sendToRow(const QMouseEvent& event, QEvent::Type type);
    void setAlpha(double alpha);
    void fadeIn();

    Action m_action;
    std::unique_ptr<QMouseEvent> m_mouseDownEvent;
    int m_clickCount = 0;
    // The held press went to the row: the release ends the row's drag, not a click.
    bool m_handedOver = false;
    QGraphicsOpacityEffect* m_opacity;
};
