#pragma once
// Records the widest area a widget repaints, for benchmarks that bound their repaints.
#include <QObject>
#include <QPaintEvent>
#include <QWidget>
#include <algorithm>

class HVXPaintRecorder : public QObject {
public:
    explicit HVXPaintRecorder(QWidget& widget) { widget.installEventFilter(this); }
    int widest = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            widest = std::max(widest, static_cast<QPaintEvent*>(event)->rect().width());
            ++paints;
        }
        return false;
    }
};
