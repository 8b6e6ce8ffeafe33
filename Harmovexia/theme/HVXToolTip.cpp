#include "HVXToolTip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

#include "HVXScreenPlacement.h"

namespace {

// A tip wider than this many average characters reads badly, however wide the window.
constexpr int kMaximumTipCharacters = 60;
// Room between the tip and the window's edge, and for the tip's own frame and margins.
constexpr int kWindowMargin = 8;
constexpr int kTipFrame = 12;

// The tool tip being shown, if any: QToolTip shows its text in a top-level label of its own.
QWidget* shownTip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
    }
    return nullptr;
}

}  // namespace

QString HVXWrappedToolTipText(const QString& text, const QFont& font, int width) {
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The blank a line breaks at stays at its end, where it shows nothing.
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return lines.join(QLatin1Char('\n'));
}

void HVXShowToolTipInsideWindow(const QPoint& globalPosition, const QString& text,
                                QWidget* widget) {
    if (text.isEmpty() || !widget) {
        QToolTip::hideText();
        return;
    }
    QWidget* window = widget->window();
    const QRect area = QRect(window->mapToGlobal(QPoint(0, 0)), window->size())
                           .intersected(HVXAvailableAreaAt(globalPosition))
                           .adjusted(kWindowMargin, kWindowMargin, -kWindowMargin, -kWindowMargin);
    const QFont font = QToolTip::font();
    const int width = std::min(area.width() - kTipFrame,
                               QFontMetrics(font).averageCharWidth() * kMaximumTipCharacters);
    QToolTip::showText(globalPosition, HVXWrappedToolTipText(text, font, std::max(width, 1)),
                       widget);
    if (QWidget* tip = shownTip()) tip->move(HVXRectInsideArea(tip->geometry(), area).topLeft());
}
