#pragma once
/*
 * Views that stop the mouse, and the message panels built on them.
 * - HVXMouseEventBlockingView: every mouse press, release, move, double click and hover event
 *   stops at the view and never reaches the widgets behind it; wheel and key events pass on to
 *   its parent. It repaints its subtree on each theme change.
 * - HVXMessageView: fills itself with backgroundColor() (18191B dark, EDF3F6 light, computed on
 *   each read); setUpTextFields() gives its direct label children that colour as their filled
 *   background, kept across look changes as the panels were built.
 * - HVXNetworkMessageView: on each theme change colours messageTitle white or black and
 *   messageBody A6A7AA or 7C7C7D by the look; it gives its labels no background.
 */
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "HVXThemedView.h"

class HVXMouseEventBlockingView : public QWidget {
    Q_OBJECT
public:
    explicit HVXMouseEventBlockingView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    virtual void appearanceChanged();

private:
    HVXThemedView m_themedView{*this, [this] { appearanceChanged(); }};
};

class HVXMessageView : public HVXMouseEventBlockingView {
    Q_OBJECT
public:
    using HVXMouseEventBlockingView::HVXMouseEventBlockingView;

    static QColor backgroundColor();
    void setUpTextFields();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class HVXNetworkMessageView : public HVXMessageView {
    Q_OBJECT
public:
    using HVXMessageView::HVXMessageView;

    QLabel* messageTitle() const { return m_messageTitle; }
    void setMessageTitle(QLabel* label) { m_messageTitle = label; }
    QLabel* messageBody() const { return m_messageBody; }
    void setMessageBody(QLabel* label) { m_messageBody = label; }

protected:
    void appearanceChanged() override;

private:
    QPointer<QLabel> m_messageTitle;
    QPointer<QLabel> m_messageBody;
};

// Gives widget (a label or a line edit) the text colour color.
void HVXSetTextColor(QWidget& widget, const QColor& color);
