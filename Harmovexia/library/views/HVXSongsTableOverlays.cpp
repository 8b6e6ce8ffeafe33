/*
 * Draws the small widgets that accompany the song table: the drop frame, the empty-queue message,
 * the corner with its menu and the file icon. Colours read while painting follow the look at the
 * next repaint, but the empty view's background and labels keep theirs in palettes, which
 * appearanceChanged() must refill. That view paints its icon relative to where the layout has put
 * the message label, so the space reserved in its constructor and the offsets in its paintEvent()
 * belong together.
 */
#include "HVXSongsTableOverlays.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/tables/HVXThemeCell.h"

namespace {

const QColor kDropFrameColor = QColor::fromRgbF(0.89f, 0.925f, 0.969f, 0.7f);
const double kDropFrameInset = 8.0;
const double kDropFrameBottom = 38.0;
const QSize kFileIconSize(12, 15);
const QSize kEmptyIconSize(96, 96);

QFont jost(double points) {
    return HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), points);
}

QColor helpTextColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkTextGrayColor()
                                          : HVXColors::lightTextColor();
}

QColor titleTextColor() {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

QImage HVXFileIconImage(bool dark) {
    // The image has 24 by 30 pixels; with the ratio of 2, the drawing below works in 12 by 15
    // points and stays sharp on dense screens.
    QImage image(kFileIconSize * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 0.75 leaves room for half of the 1.2 pen, 0.6, so the outline isn't clipped at
    // the image's edge.
    const QRectF page(0.75, 0.75, kFileIconSize.width() - 1.5, kFileIconSize.height() - 1.5);
    const double fold = 4.0;
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    // The second, open subpath is the crease of the folded corner that the outline cuts off.
    outline.moveTo(page.right() - fold, page.top());
    outline.lineTo(page.right() - fold, page.top() + fold);
    outline.lineTo(page.right(), page.top() + fold);
    painter.setPen(QPen(dark ? QColor(Qt::white) : HVXColors::darkGray(), 1.2));
    painter.drawPath(outline);
    return image;
}

HVXAnalysisDropHighlightView::HVXAnalysisDropHighlightView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HVXAnalysisDropHighlightView::paintEvent(QPaintEvent*) {
    const QRectF visible = rect();
    QRectF inner = visible;
    // In a viewport of 400 by 300, the height becomes 262 and the inset then leaves a window from
    // (8, 8) to (392, 254).
    inner.setHeight(visible.height() - kDropFrameBottom);
    inner.adjust(kDropFrameInset, kDropFrameInset, -kDropFrameInset, -kDropFrameInset);
    QPainterPath frame;
    // With the odd-even rule, the area inside both shapes is left unpainted, which opens the
    // window in the frame.
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(visible);
    // At a width of 16 or less, or a height of 54 or less, no window remains and the whole
    // viewport is tinted.
    if (inner.isValid()) frame.addRoundedRect(inner, 4.0, 4.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(frame, kDropFrameColor);
}

HVXEmptyQueueView::HVXEmptyQueueView(QWidget* parent)
    : QWidget(parent),
      m_dragMessage(new QLabel(tr("Drop files here to analyze them"))),
      m_dragInfo1(new QLabel(tr("Drag audio files or folders from your desktop onto this list,"))),
      m_dragInfo2(new QLabel(tr("or onto one of your collections to add them there as well."))),
      m_themedView(*this, [this] { appearanceChanged(); }) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(2);
    // Reserves 112 points above the message for the icon, whose top paintEvent() places 96 + 12 =
    // 108 points above the label.
    layout->addSpacing(kEmptyIconSize.height() + 16);
    m_dragMessage->setFont(jost(20));
    for (QLabel* info : {m_dragInfo1, m_dragInfo2}) info->setFont(jost(14));
    for (QLabel* label : {m_dragMessage, m_dragInfo1, m_dragInfo2}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(3);
    // Without this, the Window colour set in appearanceChanged() would not be filled in behind the
    // labels.
    setAutoFillBackground(true);
    appearanceChanged();
}

// Runs once from the constructor and again as the callback of m_themedView. The update() also
// redraws the icon, whose colour is read in paintEvent().
void HVXEmptyQueueView::appearanceChanged() {
    QPalette colors = palette();
    colors.setColor(QPalette::Window,
                    HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : QColor(Qt::white));
    setPalette(colors);
    QPalette title = m_dragMessage->palette();
    title.setColor(QPalette::WindowText, titleTextColor());
    m_dragMessage->setPalette(title);
    for (QLabel* info : {m_dragInfo1, m_dragInfo2}) {
        QPalette help = info->palette();
        help.setColor(QPalette::WindowText, helpTextColor());
        info->setPalette(help);
    }
    update();
}

void HVXEmptyQueueView::paintEvent(QPaintEvent*) {
    // The drop icon: a dashed tray with an arrow into it, above the message.
    const QPoint messageTop = m_dragMessage->geometry().topLeft();
    const QRectF icon(QPointF((width() - kEmptyIconSize.width()) / 2.0,
                              messageTop.y() - kEmptyIconSize.height() - 12.0),
                      kEmptyIconSize);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen dashed(helpTextColor(), 2.0, Qt::DashLine);
    painter.setPen(dashed);
    painter.drawRoundedRect(icon.adjusted(4, 30, -4, -4), 8.0, 8.0);
    painter.setPen(QPen(helpTextColor(), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double middle = icon.center().x();
    // The shaft ends 62 points down, 32 below the tray's top edge at 30, so the arrow points into
    // the tray.
    painter.drawLine(QPointF(middle, icon.top() + 4), QPointF(middle, icon.top() + 62));
    painter.drawPolyline(
        QPolygonF({QPointF(middle - 14, icon.top() + 48), QPointF(middle, icon.top() + 62),
                   QPointF(middle + 14, icon.top() + 48)}));
}

HVXSongsTableCornerView::HVXSongsTableCornerView(QWidget* parent)
    : HVXThemeTableCornerView(parent) {}

void HVXSongsTableCornerView::paintEvent(QPaintEvent* event) {
    // The base class paints first, so that the dots lie on top of its drawing.
    HVXThemeTableCornerView::paintEvent(event);
    QPainter painter(this);
    painter.setFont(jost(15));
    painter.setPen(HVXThemeTextColor(false, QColor(), QColor()));
    // The dots sit on the baseline; lifted, they look centred.
    painter.drawText(rect().translated(0, -4), Qt::AlignCenter, QStringLiteral("..."));
}

void HVXSongsTableCornerView::mousePressEvent(QMouseEvent* event) {
    // m_menu is a QPointer and turns null when the menu is destroyed, so a click after that goes
    // to the base class, as it does without a menu.
    if (event->modifiers().testFlag(Qt::ControlModifier) || !m_menu) {
        HVXThemeTableCornerView::mousePressEvent(event);
        return;
    }
    m_menu->popup(event->globalPosition().toPoint());
}

HVXSongsTableFileIcon::HVXSongsTableFileIcon(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HVXSongsTableFileIcon::paintEvent(QPaintEvent*) {
    const QImage icon = HVXFileIconImage(HVXAppearance::usingDarkMode());
    // The size in points, 12 by 15, is what centring needs; the pixel size would shift the icon up
    // and left.
    const QSizeF size = icon.deviceIndependentSize();
    QPainter painter(this);
    painter.drawImage(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0),
                      icon);
}
