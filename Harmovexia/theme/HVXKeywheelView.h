#pragma once
/*
 * HVXKeywheelView: the host view around the key-wheel filter control. The control is any widget
 * with a QStringList property "selectedKeys" that announces its changes (the Keywheel codes of
 * the selected segments); setting it selects those segments and sends the control's action,
 * which refilters the song list.
 *
 * While a key is selected the host draws the "CLEAR FILTER" pill (E6EBEE, radius 3; black text in
 * "Jost-Book" 15, else the system font), centred 5 points right of the middle, 74 points above
 * its bottom edge (a host made lower sets a smaller height); otherwise it draws nothing. Every
 * press that reaches the host empties the selection, also when nothing was selected. Entering,
 * moving in or leaving it repaints it while its window is active.
 */
#include <QPointer>
#include <QWidget>
#include <memory>

#include "HVXAttributedString.h"

class Observe;

class HVXKeywheelView : public QWidget {
    Q_OBJECT
public:
    explicit HVXKeywheelView(QWidget* parent = nullptr);
    ~HVXKeywheelView() override;

    QWidget* keywheelControl() const { return m_keywheelControl; }
    void setKeywheelControl(QWidget* control);
    QStringList selectedKeys() const;

    HVXAttributedString clearFilterTitle() const;
    // The pill's rectangle in bounds, for the current title.
    QRectF pillRect(const QRectF& bounds) const;
    static constexpr double kTitleHeightFromBottom = 74;
    double titleHeightFromBottom() const { return m_titleHeightFromBottom; }
    void setTitleHeightFromBottom(double height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF titleRect(const QRectF& bounds) const;
    void repaintIfActive();

    QPointer<QWidget> m_keywheelControl;
    std::unique_ptr<Observe> m_observation;
    double m_titleHeightFromBottom = kTitleHeightFromBottom;
};
