#pragma once
/*
 * HVXAnalyzingIndicator: the editor's spinning progress indicator, an arc turning once a second
 * in the palette's dark blue while the widget is shown. Main thread only.
 */
#include <QTimer>
#include <QWidget>

class HVXAnalyzingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStepsPerTurn = 12;

    explicit HVXAnalyzingIndicator(QWidget* parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    void startAnimation();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};
