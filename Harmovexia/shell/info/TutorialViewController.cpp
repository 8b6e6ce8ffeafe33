/*
 * Offers a grid of buttons that open tutorial pages on the web site, and a helper widget that lays
 * a background behind a popover's content. A button's action passes a page name to openPage, which
 * builds the address from the bundle's web site. The helper reacts to parent changes by finding
 * its top window, adding a background there and filtering that window's events to keep the size in
 * step.
 */
#include "TutorialViewController.h"

#include <QEvent>
#include <QGridLayout>
#include <QPushButton>

#include "Harmovexia/library/views/RoundedView.h"
#include "Harmovexia/shell/info/HVXBundleInfo.h"
#include "Harmovexia/theme/HVXThemeManager.h"
#include "Harmovexia/theme/HVXThemedView.h"
#include "Harmovexia/theme/HVXWebPage.h"

QUrl TutorialViewController::tutorialPageURL(const QString& page) {
    QUrl url(HVXBundleInfo::mainBundle().websiteURL());
    // The scheme and the whole path of the configured site are replaced, so "startHere.html" gives
    // the path "/tutorials/harmovexia/startHere.html" whatever path the site had.
    url.setScheme(QStringLiteral("https"));
    url.setPath(QStringLiteral("/tutorials/harmovexia/") + page);
    return url;
}

void TutorialViewController::openPage(const QString& page) {
    const QUrl url = tutorialPageURL(page);
    HVXWebPage::open(url, view());
}

QWidget* TutorialViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("TutorialView"));
    auto* layout = new QGridLayout(view);
    const std::pair<QString, void (TutorialViewController::*)()> buttons[] = {
        {tr("Start Here"), &TutorialViewController::openIntroduction},
        {tr("Harmonic Mixing 101"), &TutorialViewController::openHarmonicMixing},
        {tr("Serato DJ"), &TutorialViewController::openSerato},
        {tr("Traktor"), &TutorialViewController::openTraktor},
        {tr("Rekordbox"), &TutorialViewController::openRecordBox},
        {tr("Music Library"), &TutorialViewController::openiTunes},
        {tr("Ableton Live"), &TutorialViewController::openAbleton},
    };
    int index = 0;
    for (const auto& [title, action] : buttons) {
        auto* button = new QPushButton(title, view);
        connect(button, &QPushButton::clicked, this, action);
        // Two columns, filled row by row: index 5 lands in row 2, column 1, and index 6 alone in
        // row 3, column 0.
        layout->addWidget(button, index / 2, index % 2);
        ++index;
    }
    return view;
}

PopoverBackgroundView::PopoverBackgroundView(QWidget* parent) : QWidget(parent) {
    // While the QWidget constructor runs, events cannot reach this class's event() override, so a
    // parent given at construction is handled here.
    if (parent) viewDidMoveToWindow();
}

QList<RoundedView*> PopoverBackgroundView::backgrounds() const {
    QList<RoundedView*> views;
    for (const QPointer<RoundedView>& view : m_backgrounds) {
        // A background belongs to the window it was put in and is deleted with it; its QPointer is
        // then null and is skipped.
        if (view) views.append(view);
    }
    return views;
}

bool PopoverBackgroundView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) viewDidMoveToWindow();
    return QWidget::event(event);
}

void PopoverBackgroundView::viewDidMoveToWindow() {
    if (m_window) m_window->removeEventFilter(this);
    QWidget* top = window();
    // Without a parent, window() returns this widget itself, which counts as being in no window.
    m_window = top != this ? top : nullptr;
    if (m_window) {
        auto* background = new RoundedView(m_window);
        background->setGeometry(m_window->rect());
        background->lower();
        background->show();
        m_backgrounds.append(background);
        m_window->installEventFilter(this);
    }
    m_themeObservers.push_back(HVXNotificationCenter::defaultCenter().addObserver(
        HVXThemeChangedNotification, nullptr,
        [this](const HVXNotification&) { HVXThemedView::repaintSubtree(*this); }));
}

bool PopoverBackgroundView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        for (RoundedView* background : backgrounds()) {
            // Backgrounds left in earlier windows keep their size. The resize event arrives after
            // the geometry has changed, so rect() is already the new one.
            if (background->parentWidget() == m_window) background->setGeometry(m_window->rect());
        }
    }
    return QWidget::eventFilter(watched, event);
}
