/*
 * Builds one placeholder widget for two controllers, which differ in the texts they pass and in
 * the object name one of them sets. Two labels stand between equal stretches, which keeps them in
 * the middle at any height. Colour comes by two ways: the background is looked up at each paint,
 * while the label colours are stored in palettes and have to be set again by applyLook(), the
 * callback given to the themed-view member.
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
    NoResultsView(const QString& title, const QString& hint)
        : m_themedView(*this, [this] { applyLook(); }) {
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        m_title = new QLabel(title);
        m_hint = new QLabel(hint);
        QFont titleFont = m_title->font();
        // Relative to the label's own font, so a 12-point default gives an 18-point title.
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
        titleFont.setWeight(QFont::Medium);
        m_title->setFont(titleFont);
        for (QLabel* label : {m_title, m_hint}) {
            label->setAlignment(Qt::AlignCenter);
            layout->addWidget(label);
        }
        layout->addStretch();
        // Gives the labels their first colours; it has to follow their creation, since applyLook()
        // uses both pointers.
        applyLook();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), HVXAppearance::usingDarkMode() ? HVXColors::dark2Color()
                                                                : HVXColors::bgColor());
    }

private:
    void applyLook() {
        const bool dark = HVXAppearance::usingDarkMode();
        // Starts from the widget's palette so that only the text colour differs.
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText,
                         dark ? HVXColors::darkTextGrayColor() : HVXColors::lightTextColor());
        m_title->setPalette(palette);
        m_hint->setPalette(palette);
        // New label palettes do not repaint this widget's own background, so it is asked for here.
        update();
    }

    QLabel* m_title;
    QLabel* m_hint;
    HVXThemedView m_themedView;
};

}  // namespace

QWidget* NoResultsViewController::loadView() {
    return new NoResultsView(tr("No Results"), tr("No file matches the search."));
}

QWidget* NoFilesViewController::loadView() {
    auto* view = new NoResultsView(
        tr("No Files"),
        tr("Add songs to the library in Analyze & Browse to edit their tags here."));
    view->setObjectName(QStringLiteral("noFilesView"));
    return view;
}
