#pragma once
/*
 * PaddedButton: a button whose size hint grows by twice its padding (zero unless set) and that
 * is drawn at half opacity while disabled.
 */
#include <QSizeF>

#include "HVXCellButton.h"

class PaddedButton : public HVXCellButton {
    Q_OBJECT
public:
    explicit PaddedButton(std::unique_ptr<HVXCell> cell, QWidget* parent = nullptr);

    QSizeF padding() const { return m_padding; }
    void setPadding(const QSizeF& padding);
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QSizeF m_padding{0, 0};
};
