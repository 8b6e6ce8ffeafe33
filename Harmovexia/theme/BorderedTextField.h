#pragma once
/*
 * BorderedTextField: a label of the song editor drawn by a BorderedTextFieldCell (or its key
 * variant) with the label's text and font.
 */
#include <QLabel>
#include <memory>

#include "BorderedTextFieldCell.h"

class BorderedTextField : public QLabel {
    Q_OBJECT
public:
    explicit BorderedTextField(std::unique_ptr<BorderedTextFieldCell> cell,
                               QWidget* parent = nullptr);
    ~BorderedTextField() override;

    BorderedTextFieldCell& cell() const { return *m_cell; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<BorderedTextFieldCell> m_cell;
};
