#pragma once
/*
 * ExpansionToolTipTextField: a label that shows its whole text as its tool tip exactly while the
 * text does not fit its rectangle (wider or taller). The tool tip is updated when the text, the
 * font or the size changes.
 */
#include <QLabel>

class ExpansionToolTipTextField : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    void setStringValue(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

/*
 * ActionTextField: a read-only text field that works as a button: each mouse press emits
 * action(this) once; a press never starts editing or selects text. Given a focus policy, it is
 * a Tab stop: Space, Return and Enter emit action(this) too, and focused from the keyboard it
 * wears the focus ring (HVXFocusRing).
 */
class ActionTextField : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void action(ActionTextField* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
