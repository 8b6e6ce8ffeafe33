#pragma once
/*
 * Tool tips that stay inside the window they explain: the text is broken into lines no wider than
 * the window allows (a word longer than a line, such as a long file name, is cut where it must),
 * and the tip is moved inside the window, and the window's screen, when it would run past an
 * edge. Main thread.
 */
#include <QString>

class QFont;
class QPoint;
class QWidget;

// text with every paragraph broken into lines of at most width pixels in font; taking the line
// breaks out gives text back.
QString HVXWrappedToolTipText(const QString& text, const QFont& font, int width);
// Shows text as the tool tip of widget at globalPosition (as QToolTip does), inside widget's
// window. An empty text hides the tip.
void HVXShowToolTipInsideWindow(const QPoint& globalPosition, const QString& text, QWidget* widget);
