#pragma once
// Contrast of the texts a window shows, read from the pixels of its grabbed image (the ratio of
// relative luminances of WCAG 2, 1 to 21).
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QColor;
class QImage;
class QWidget;

struct HVXShownText {
    QString where;
    QString text;
    // In the coordinates of the grabbed widget.
    QRect rect;
};

double HVXContrastRatio(const QColor& first, const QColor& second);
// The contrast of the text inside rect: the background is the commonest colour there, the ink
// the colour of the third most contrasting pixel (so that a stray pixel does not count); 1 when
// the rect shows one colour only or lies outside the image.
double HVXTextContrastIn(const QImage& image, const QRect& rect);
// The enabled text runs of root's visible widgets: labels, buttons, line edits (their text, else
// their placeholder), combo boxes (the current item), menu bar titles, and the cells and header
// sections of item views.
QList<HVXShownText> HVXTextRunsOf(QWidget& root);
// Grabs root and lists the runs (those of HVXTextRunsOf and the extra ones) whose contrast is
// below minimum, one line each naming the widget, the text and the ratio.
QStringList HVXLowContrastRuns(QWidget& root, const QList<HVXShownText>& extra = {},
                               double minimum = 4.5);
