#pragma once
// A themed widget for the tests: it fills itself with the look's surface, writes its text in the
// look's text colour and counts its paints.
#include <QPainter>
#include <QWidget>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXThemedView.h"

class HVXCountingThemedWidget : public QWidget {
public:
    explicit HVXCountingThemedWidget(QWidget* parent = nullptr, QString text = {})
        : QWidget(parent), m_text(std::move(text)) {}
    int paints() const { return m_paints; }

    static QColor surface(bool dark) {
        return dark ? HVXColors::darkBackgroundColor() : HVXColors::gray0();
    }
    static QColor textColor(bool dark) { return dark ? HVXColors::bgColor() : QColor(Qt::black); }

protected:
    void paintEvent(QPaintEvent*) override {
        ++m_paints;
        const bool dark = HVXAppearance::usingDarkMode();
        QPainter painter(this);
        painter.fillRect(rect(), surface(dark));
        painter.setPen(textColor(dark));
        painter.drawText(rect().adjusted(8, 4, -8, -4), Qt::AlignLeft | Qt::AlignTop, m_text);
    }

private:
    QString m_text;
    int m_paints = 0;
    HVXThemedView m_themedView{*this};
};
