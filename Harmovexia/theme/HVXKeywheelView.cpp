/*
 * Draws a pill-shaped label beside another widget and empties that widget's selection on a press.
 * The selection is not stored here: selectedKeys() reads it from the control's property at each
 * paint, and the observation made in setKeywheelControl() only asks for a repaint. Pill and text
 * are both placed from titleRect(), so they move together.
 */
#include "HVXKeywheelView.h"

#include <QPainter>
#include <QPainterPath>

#include "HVXColors.h"
#include "HVXFonts.h"
#include "HVXYUp.h"
#include "platform/foundation/Observe.h"

namespace {

const char* const kSelectedKeys = "selectedKeys";
constexpr double kTitleShift = 5;
constexpr double kPillSideMargin = 6;
constexpr double kPillVerticalInset = 1;
constexpr double kPillRadius = 3;
constexpr double kTextRaise = 2;

}  // namespace

// Without tracking, move events come only while a button is held, and plain hovering would not
// reach mouseMoveEvent().
HVXKeywheelView::HVXKeywheelView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

// Defined here because unique_ptr needs the complete Observe type to delete it, and the header
// only declares it.
HVXKeywheelView::~HVXKeywheelView() = default;

void HVXKeywheelView::setKeywheelControl(QWidget* control) {
    // The old observation ends before the control changes, so the previous control no longer
    // triggers repaints.
    m_observation.reset();
    m_keywheelControl = control;
    if (control)
        m_observation = std::make_unique<Observe>(control, QString::fromLatin1(kSelectedKeys),
                                                  [this](const QVariant&) { update(); });
    update();
}

QStringList HVXKeywheelView::selectedKeys() const {
    // The QPointer turns null when the control is destroyed; the list is then empty and no pill is
    // drawn.
    return m_keywheelControl ? m_keywheelControl->property(kSelectedKeys).toStringList()
                             : QStringList();
}

HVXAttributedString HVXKeywheelView::clearFilterTitle() const {
    return {tr("clear filter").toUpper(),
            HVXFonts::shared().fontOrSystemFont(QStringLiteral("Jost-Book"), 15),
            QColor(Qt::black)};
}

QRectF HVXKeywheelView::titleRect(const QRectF& bounds) const {
    const QSizeF size = clearFilterTitle().size();
    // In bounds 200 wide from 0, a title 100 wide starts at 100 - 50 + 5 = 55.
    const double x = bounds.x() + bounds.width() / 2 - size.width() / 2 + kTitleShift;
    return HVXYUp::rect(
        bounds, QRectF(x, bounds.y() + m_titleHeightFromBottom, size.width(), size.height()));
}

void HVXKeywheelView::setTitleHeightFromBottom(double height) {
    m_titleHeightFromBottom = height;
    update();
}

QRectF HVXKeywheelView::pillRect(const QRectF& bounds) const {
    // Wider than the title but lower: a title of 100 by 20 gets a pill of 112 by 18.
    return titleRect(bounds).adjusted(-kPillSideMargin, kPillVerticalInset, kPillSideMargin,
                                      -kPillVerticalInset);
}

void HVXKeywheelView::paintEvent(QPaintEvent*) {
    if (selectedKeys().isEmpty()) return;
    const QRectF bounds(rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(pillRect(bounds), kPillRadius, kPillRadius);
    painter.fillPath(pill, HVXColors::hexColor(QStringLiteral("E6EBEE")));
    clearFilterTitle().draw(painter, titleRect(bounds).topLeft() + HVXYUp::offset({0, kTextRaise}));
}

void HVXKeywheelView::mousePressEvent(QMouseEvent* event) {
    if (m_keywheelControl) m_keywheelControl->setProperty(kSelectedKeys, QStringList());
    // QWidget's handler ignores the press, so it travels on to the parent after the selection is
    // emptied.
    QWidget::mousePressEvent(event);
}

void HVXKeywheelView::repaintIfActive() {
    if (isActiveWindow()) update();
}

void HVXKeywheelView::mouseMoveEvent(QMouseEvent* event) {
    repaintIfActive();
    QWidget::mouseMoveEvent(event);
}

void HVXKeywheelView::enterEvent(QEnterEvent* event) {
    repaintIfActive();
    QWidget::enterEvent(event);
}

void HVXKeywheelView::leaveEvent(QEvent* event) {
    repaintIfActive();
    QWidget::leaveEvent(event);
}
