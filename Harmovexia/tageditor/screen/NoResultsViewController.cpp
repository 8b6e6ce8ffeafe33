/*
 * Shows a centred title and hint on a background that follows the light or dark look. The
 * themed-view helper holds applyLook() as its callback, which recolours both labels and asks for a
 * repaint.
 */
#include "NoResultsViewController.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Harmovexia/theme/HVXAppearance.h"
#include "Harmovexia/theme/HVXColors.h"
#include "Harmovexia/theme/HVXThemedView.h"

namespace {

class NoResultsView : public QWidget {
public:
    NoResultsView() : m_themedView(*this, [this] { applyLook(); }) {
        auto* layout = new QVBoxLayout(this);
        // Equal stretches above and below the labels keep the pair vertically centred.
        layout->addStretch();
        m_title = new QLabel(NoResultsViewController::tr("No Results"));
        m_hint = new QLabel(NoResultsViewController::tr("No file matches the search."));
        QFont titleFont = m_title->font();
        // Relative to the label's own font: 12 points become 18.
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
        titleFont.setWeight(QFont::Medium);
        m_title->setFont(titleFont);
        for (QLabel* label : {m_title, m_hint}) {
            label->setAlignment(Qt::AlignCenter);
            layout->addWidget(label);
        }
        layout->addStretch();
        // The first colouring has to wait until both labels exist, since applyLook() uses their
        // pointers.
        applyLook();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The look is read at each paint, so the update() in applyLook() is enough to change the
        // background.
        painter.fillRect(rect(), HVXAppearance::usingDarkMode() ? HVXColors::dark2Color()
                                                                : HVXColors::bgColor());
    }

private:
    void applyLook() {
        const bool dark = HVXAppearance::usingDarkMode();
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText,
                         dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor());
        m_title->setPalette(palette);
        m_hint->setPalette(palette);
        update();
    }

    QLabel* m_title;
    QLabel* m_hint;
    HVXThemedView m_themedView;
};

}  // namespace

QWidget* NoResultsViewController::loadView() { return new NoResultsView; }
