/*
 * Builds the popover of option checkboxes and the read-only field that opens it. Each checkbox
 * carries a numeric tag in a dynamic property, and that tag is how buttonWithTag finds it again. A
 * toggle passes through optionChanged to the screen, together with this controller, so the screen
 * can tell which option set changed. The field only places and shows the popover it was given.
 */
#include "TagOptionsViewController.h"

#include <QCheckBox>
#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "Harmovexia/theme/HVXYUp.h"
#include "TagCleanupLook.h"
#include "TagCleanupViewController.h"

namespace {

const char* const kTag = "tag";

// The order is the tag order: entry 2, Key, becomes tag 12. Moving a title changes which tag
// stands for it.
constexpr const char* kOptionTitles[TagOptionsViewController::kTagCount] = {
    QT_TRANSLATE_NOOP("TagOptionsViewController", "Artist"),
    QT_TRANSLATE_NOOP("TagOptionsViewController", "Title"),
    QT_TRANSLATE_NOOP("TagOptionsViewController", "Key"),
    QT_TRANSLATE_NOOP("TagOptionsViewController", "Genre"),
    QT_TRANSLATE_NOOP("TagOptionsViewController", "Album"),
    QT_TRANSLATE_NOOP("TagOptionsViewController", "Grouping"),
    QT_TRANSLATE_NOOP("TagOptionsViewController", "Comment")};

// The popover's frame, recoloured on every change of look.
class OptionsPopover : public QFrame {
public:
    OptionsPopover() : QFrame(nullptr, Qt::Popup), m_themedView(*this, [this] { applyLook(); }) {
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        // The themed view runs applyLook on later changes, so the first look is applied here.
        applyLook();
    }

private:
    void applyLook() {
        setPalette(tagCleanupPalette(palette()));
        HVXThemedView::repaintSubtree(*this);
    }

    HVXThemedView m_themedView;
};

}  // namespace

QWidget* TagOptionsViewController::loadView() {
    auto* popover = new OptionsPopover;
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    for (int index = 0; index < kTagCount; ++index) {
        auto* box = new QCheckBox(tr(kOptionTitles[index]));
        box->setProperty(kTag, kFirstTag + index);
        // Ticked before the connection is made, so building the popover reports no toggle to the
        // screen.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this, box] { optionChanged(*box); });
        layout->addWidget(box);
    }
    return popover;
}

QAbstractButton* TagOptionsViewController::buttonWithTag(QWidget& view, int tag) {
    // A button without the property reads as 0, which is below kFirstTag and so matches no option.
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (button->property(kTag).toInt() == tag) return button;
    }
    return nullptr;
}

void TagOptionsViewController::optionChanged(QAbstractButton& sender) {
    if (m_viewController) m_viewController->optionsChanged(sender, *this);
}

TagOptionsTextField::TagOptionsTextField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QPoint TagOptionsTextField::popoverPosition() const {
    // geometry() is in the parent's coordinates, hence the parent's mapToGlobal below. A field
    // with top 100 and height 22 ends at 122; the upward-counting offset of -10 puts the popover
    // at 132.
    const QPointF bottomEdge(geometry().left(), geometry().top() + geometry().height());
    const QPointF moved = bottomEdge + HVXYUp::offset(QPointF(0, -10));
    return parentWidget()->mapToGlobal(moved.toPoint());
}

void TagOptionsTextField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (!m_popover || !parentWidget()) return;
    m_popover->move(popoverPosition());
    m_popover->show();
}

void TagOptionsTextField::paintEvent(QPaintEvent* event) {
    const QColor text = HVXAppearance::usingDarkMode() ? QColor(Qt::white) : QColor(Qt::black);
    // Setting a palette asks for a repaint, so it is set only when the colour differs; otherwise
    // each paint could cause the next.
    if (palette().color(QPalette::Text) != text) {
        QPalette colours = palette();
        colours.setColor(QPalette::Text, text);
        setPalette(colours);
    }
    QLineEdit::paintEvent(event);
}
