/*
 * Paints the frame around the song editor: an outline, a smooth lower-right corner for the scroll
 * view, and a title bar with a slanted edge. The container watches its scroll view through an
 * event filter and moves the corner piece along when that view moves or resizes. The title view
 * reads the left edge of another view at each paint to place its slant, and picks its colours by
 * the current appearance.
 */
#include "HVXDataSongEditorContainerView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"

namespace {
constexpr double kOutlineInset = 2.0;
constexpr double kTitleBarWhite = 0.96;
constexpr double kTitleLineWhite = 0.74;

QColor grey(double white) { return QColor::fromRgbF(white, white, white); }
}  // namespace

// Paints the container's background over the scroll view's lower-right corner outside its
// rounded edge: Qt masks are aliased, this keeps the curve smooth.
class HVXDataSongEditorContainerView::CornerMask : public QWidget {
public:
    explicit CornerMask(QWidget* parent) : QWidget(parent) {
        // The piece lies on top of the scroll view, so mouse events have to go to what is beneath
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRectF corner(rect());
        QPainterPath outside;
        outside.addRect(corner);
        QPainterPath inside;
        inside.moveTo(corner.topLeft());
        // The ellipse is centred on the widget's upper-left corner and twice its size, so the
        // quarter from 0 to -90 degrees runs from the upper right to the lower left. Subtracting
        // it leaves the sliver at the lower right.
        inside.arcTo(QRectF(corner.left() - corner.width(), corner.top() - corner.height(),
                            2 * corner.width(), 2 * corner.height()),
                     0, -90);
        inside.lineTo(corner.bottomLeft());
        inside.lineTo(corner.topLeft());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outside.subtracted(inside),
                         parentWidget()->palette().color(parentWidget()->backgroundRole()));
    }
};

QColor HVXDataSongEditorContainerView::outlineColor() {
    return HVXColors::hexColor(QStringLiteral("20FCFF"));
}

HVXDataSongEditorContainerView::HVXDataSongEditorContainerView(QWidget* parent)
    : QWidget(parent), m_cornerMask(new CornerMask(this)) {}

HVXDataSongEditorContainerView::~HVXDataSongEditorContainerView() = default;

void HVXDataSongEditorContainerView::setEditorScrollView(QWidget* scrollView) {
    // Unhooked before the pointer changes, so a former view no longer moves the corner piece.
    // Passing null is allowed and hides the piece.
    if (m_editorScrollView) m_editorScrollView->removeEventFilter(this);
    m_editorScrollView = scrollView;
    if (scrollView) scrollView->installEventFilter(this);
    updateMask();
}

void HVXDataSongEditorContainerView::updateMask() {
    // A widget's geometry is in its parent's coordinates, which fit the corner piece only when the
    // view is a direct child.
    if (!m_editorScrollView || m_editorScrollView->parentWidget() != this) {
        m_cornerMask->hide();
        return;
    }
    const QRect bounds = m_editorScrollView->geometry();
    const int radius = int(kScrollViewRadius);
    // QRect::right() is left + width - 1, hence the added 1: a view 300 wide at 0 has right() 299,
    // and a radius of 10 would put the piece at 290.
    m_cornerMask->setGeometry(bounds.right() + 1 - radius, bounds.bottom() + 1 - radius, radius,
                              radius);
    m_cornerMask->show();
    // A scroll view added after the piece would otherwise be stacked above it.
    m_cornerMask->raise();
}

bool HVXDataSongEditorContainerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editorScrollView &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        updateMask();
    }
    // The filter only watches; the view still gets the event.
    return QWidget::eventFilter(watched, event);
}

void HVXDataSongEditorContainerView::paintEvent(QPaintEvent*) {
    // A stroke is centred on its path, so the inset leaves room for the outer half.
    const QRectF outer =
        QRectF(rect()).adjusted(kOutlineInset, kOutlineInset, -kOutlineInset, -kOutlineInset);
    const double d = 2 * kOutlineRadius;
    // The upper-left corner stays square. Each arcTo first draws a straight line to where its arc
    // begins, so the three arcs also produce the sides, and closing the path adds the left one.
    QPainterPath outline(outer.topLeft());
    outline.arcTo(QRectF(outer.right() - d, outer.top(), d, d), 90, -90);
    outline.arcTo(QRectF(outer.right() - d, outer.bottom() - d, d, d), 0, -90);
    outline.arcTo(QRectF(outer.left(), outer.bottom() - d, d, d), 270, -90);
    outline.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outlineColor(), kOutlineWidth));
    painter.drawPath(outline);
}

HVXEditorTitleView::HVXEditorTitleView(QWidget* parent) : QWidget(parent) {}

void HVXEditorTitleView::setSlantedView(QWidget* view) {
    m_slantedView = view;
    update();
}

QColor HVXEditorTitleView::textColor() {
    return HVXAppearance::usingDarkMode() ? QColor(Qt::white) : HVXColors::darkGray();
}

QColor HVXEditorTitleView::secondaryTextColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkTextGrayColor() : HVXColors::waveColor();
}

QColor HVXEditorTitleView::barColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark1Color() : grey(kTitleBarWhite);
}

QColor HVXEditorTitleView::areaColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::dark2Color() : QColor(Qt::white);
}

QColor HVXEditorTitleView::lineColor() {
    return HVXAppearance::usingDarkMode() ? HVXColors::darkTextClickedColor()
                                          : grey(kTitleLineWhite);
}

void HVXEditorTitleView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(QRectF(rect()) & QRectF(event->rect()), barColor());
    // One pixel wider on both sides, so the shapes' vertical ends fall outside the widget; the
    // half pixel puts the horizontal lines on pixel centres, where they stay sharp.
    const QRectF r = QRectF(rect()).adjusted(-1, 0.5, 1, -0.5);
    // The view's x is used as it stands, so its parent's left edge has to line up with this
    // widget's. Without a view the slant ends at 0.
    const double x = m_slantedView ? m_slantedView->geometry().left() : 0.0;
    const double h = r.height();
    painter.setRenderHint(QPainter::Antialiasing);
    // The slant goes as far sideways as it rises, at 45 degrees: with x 100 and h 30 it runs from
    // 70 at the bottom to 100 at the top.
    QPainterPath white(QPointF(x - h, r.bottom()));
    white.lineTo(x, r.top());
    white.lineTo(r.right(), r.top());
    white.lineTo(r.right(), r.bottom());
    white.closeSubpath();
    painter.setPen(areaColor());
    painter.setBrush(areaColor());
    painter.drawPath(white);
    // Follows the bottom edge to the foot of the slant, climbs it and continues along the top.
    // Drawn last, so it covers the border of the filled area.
    QPainterPath line(QPointF(r.left(), r.bottom()));
    line.lineTo(x - h, r.bottom());
    line.lineTo(x, r.top());
    line.lineTo(r.right(), r.top());
    painter.setPen(lineColor());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}
