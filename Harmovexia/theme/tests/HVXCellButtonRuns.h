#pragma once
// The titles that cell buttons paint themselves, as text runs for the contrast reader (which
// knows only Qt's own widgets): every visible, enabled cell button under root with a title.
#include <QList>
#include <QWidget>

#include "Harmovexia/theme/HVXCellButton.h"
#include "Harmovexia/theme/HVXStandardButtonCell.h"
#include "tests/support/HVXTextContrast.h"

inline QList<HVXShownText> HVXCellButtonRuns(QWidget& root) {
    QList<HVXShownText> runs;
    for (HVXCellButton* button : root.findChildren<HVXCellButton*>()) {
        const auto* cell = dynamic_cast<const HVXStandardButtonCell*>(&button->cell());
        if (!cell || cell->title().trimmed().isEmpty() || !button->isVisibleTo(&root) ||
            !button->isEnabled() || button->window() != root.window())
            continue;
        runs.append({button->objectName(), cell->title(),
                     QRect(button->mapTo(&root, QPoint()), button->size())});
    }
    return runs;
}
