/*
 * Finds the texts a widget tree shows, grabs the tree as an image and measures each text's
 * contrast from the pixels in its rect. HVXLowContrastRuns ties this together: HVXTextRunsOf
 * yields name, text and rect in root's coordinates, the rects are scaled to image pixels, and
 * HVXTextContrastIn compares the commonest colour with the most contrasting ones. Palettes and
 * style sheets are not consulted, so what counts is what was painted.
 */
#include "HVXTextContrast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace {

// Glyph strokes at least this many pixels strong count as the text's ink.
constexpr int kInkPixels = 3;
// Frames and focus rings hug a control's edges; text keeps clear of them.
constexpr int kEdgeInset = 2;

// Undoes the sRGB curve: a channel from 0 to 1 becomes linear light, by a straight line near black
// and a power above it.
double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(QRgb rgb) {
    return 0.2126 * channel(qRed(rgb) / 255.0) + 0.7152 * channel(qGreen(rgb) / 255.0) +
           0.0722 * channel(qBlue(rgb) / 255.0);
}

// Takes the luminances in either order; black and white give (1 + 0.05) / (0 + 0.05) = 21, equal
// ones 1.
double ratio(double first, double second) {
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QString nameOf(const QWidget& widget) {
    const QString name = widget.objectName();
    return QString::fromLatin1(widget.metaObject()->className()) +
           (name.isEmpty() ? QString() : QStringLiteral("#") + name);
}

// The part of widget's rect that root shows, in root's coordinates.
QRect shownRect(const QWidget& widget, const QWidget& root, const QRect& rect) {
    // Clipping by the visible region drops what scrolling or a parent cuts off; a widget out of
    // sight gives an empty rect, which HVXLowContrastRuns skips. Root has to be the widget itself
    // or one of its ancestors, as mapTo requires.
    const QRect visible = widget.visibleRegion().boundingRect() & rect;
    return QRect(widget.mapTo(&root, visible.topLeft()), visible.size());
}

void addItemViewRuns(QAbstractItemView& view, QWidget& root, QList<HVXShownText>& runs) {
    QAbstractItemModel* model = view.model();
    if (!model) return;
    QWidget& viewport = *view.viewport();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            // A cell with a widget of its own is left out because findChildren already yields that
            // widget.
            if (text.trimmed().isEmpty() || view.indexWidget(index)) continue;
            // visualRect is in viewport coordinates, so the viewport, not the view, is mapped to
            // root below.
            const QRect rect = view.visualRect(index) & viewport.rect();
            if (rect.isEmpty()) continue;
            runs.append(
                {nameOf(view) + QStringLiteral(" cell"), text, shownRect(viewport, root, rect)});
        }
    }
}

void addHeaderRuns(QHeaderView& header, QWidget& root, QList<HVXShownText>& runs) {
    if (!header.model()) return;
    for (int section = 0; section < header.count(); ++section) {
        if (header.isSectionHidden(section)) continue;
        const QString text =
            header.model()->headerData(section, header.orientation(), Qt::DisplayRole).toString();
        const int position = header.sectionViewportPosition(section);
        const QRect rect = header.orientation() == Qt::Horizontal
                               ? QRect(position, 0, header.sectionSize(section), header.height())
                               : QRect(0, position, header.width(), header.sectionSize(section));
        if (text.isEmpty()) continue;
        runs.append({nameOf(header) + QStringLiteral(" section"), text,
                     shownRect(*header.viewport(), root, rect & header.viewport()->rect())});
    }
}

void addMenuBarRuns(QMenuBar& bar, QWidget& root, QList<HVXShownText>& runs) {
    for (QAction* action : bar.actions()) {
        const QRect rect = bar.actionGeometry(action);
        if (!action->isVisible() || action->text().isEmpty() || rect.isEmpty()) continue;
        runs.append(
            {nameOf(bar) + QStringLiteral(" title"), action->text(), shownRect(bar, root, rect)});
    }
}

}  // namespace

double HVXContrastRatio(const QColor& first, const QColor& second) {
    return ratio(luminance(first.rgb()), luminance(second.rgb()));
}

double HVXTextContrastIn(const QImage& image, const QRect& rect) {
    const QRect area = rect & image.rect();
    if (area.isEmpty()) return 1.0;
    const QImage pixels = image.copy(area).convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) ++counts[line[x] & 0xffffff];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Ties (a gradient's bands) go to the lighter colour whatever the hash's order.
        if (it.value() > most ||
            (it.value() == most && luminance(it.key()) > luminance(background))) {
            most = it.value();
            background = it.key();
        }
    }
    const double backgroundLuminance = luminance(background);
    QList<double> ratios;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double value = ratio(luminance(it.key()), backgroundLuminance);
        // Three entries a colour are enough, as only the third highest ratio is read. With 90
        // white, 2 black and 8 grey pixels the sorted list starts 21, 21, then grey's ratio, which
        // is the result.
        for (int count = 0; count < std::min(it.value(), kInkPixels); ++count) ratios.append(value);
    }
    std::sort(ratios.begin(), ratios.end(), std::greater<>());
    // Fewer than three pixels in all count as no text.
    return ratios.size() < kInkPixels ? 1.0 : ratios.at(kInkPixels - 1);
}

QList<HVXShownText> HVXTextRunsOf(QWidget& root) {
    QList<HVXShownText> runs;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        // isVisibleTo also works when root itself has not been shown; the window test leaves out
        // menus and dialogs, which are children but not part of root's image.
        if (!widget->isVisibleTo(&root) || !widget->isEnabled() ||
            widget->window() != root.window())
            continue;
        const QRect inner =
            widget->rect().adjusted(kEdgeInset, kEdgeInset, -kEdgeInset, -kEdgeInset);
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text)) text.clear();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            text = field->text().isEmpty() ? field->placeholderText() : field->text();
            // Masked input shows other characters than text() returns.
            if (field->echoMode() != QLineEdit::Normal) text.clear();
        } else if (auto* comboBox = qobject_cast<QComboBox*>(widget)) {
            text = comboBox->currentText();
        } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            addMenuBarRuns(*bar, root, runs);
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            // QHeaderView is itself a QAbstractItemView, so it has to be tested first.
            addHeaderRuns(*header, root, runs);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            addItemViewRuns(*view, root, runs);
        }
        // Menu bars, headers and item views have added their own runs and leave text empty.
        if (!text.trimmed().isEmpty())
            runs.append({nameOf(*widget), text, shownRect(*widget, root, inner)});
    }
    return runs;
}

QStringList HVXLowContrastRuns(QWidget& root, const QList<HVXShownText>& extra, double minimum) {
    const QImage image = root.grab().toImage();
    // Rects are in logical pixels, the image in device pixels: at a ratio of 2, x 10 and width 40
    // become 20 and 80.
    const qreal scale = image.devicePixelRatio();
    QStringList low;
    for (const HVXShownText& run : HVXTextRunsOf(root) + extra) {
        // An empty rect would measure as 1 and be reported although nothing of the text is in
        // sight.
        if (run.rect.isEmpty()) continue;
        const QRect pixels(
            QPoint(qRound(run.rect.x() * scale), qRound(run.rect.y() * scale)),
            QSize(qRound(run.rect.width() * scale), qRound(run.rect.height() * scale)));
        const double contrast = HVXTextContrastIn(image, pixels);
        // Grey #777777 on white comes to about 4.48 and is listed at the default 4.5. A text
        // painted in its background's colour measures 1 and is listed too.
        if (contrast < minimum)
            low.append(QStringLiteral("%1 '%2': %3")
                           .arg(run.where, run.text.left(40), QString::number(contrast, 'f', 2)));
    }
    return low;
}
