#pragma once
/*
 * TutorialViewController: a page of buttons, each opening one tutorial page of the web site
 * ("<site>/tutorials/harmovexia/<page>") in the web browser; nothing is reported either way.
 *
 * PopoverBackgroundView: placed in a popover's content, it puts a RoundedView (white light,
 * dark2 dark) behind the whole content each time it enters a window, following the window's
 * size, and repaints its subtree on each theme change (one more registration per entry).
 * Main thread only.
 */
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <vector>

#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/toolkit/HVXViewController.h"

class RoundedView;

class TutorialViewController : public HVXViewController {
    Q_OBJECT
public:
    static QUrl tutorialPageURL(const QString& page);

    void openIntroduction() { openPage(QStringLiteral("startHere.html")); }
    void openHarmonicMixing() { openPage(QStringLiteral("harmonicMixing101.html")); }
    void openSerato() { openPage(QStringLiteral("seratoIntegration.html")); }
    void openTraktor() { openPage(QStringLiteral("traktorIntegration.html")); }
    void openRecordBox() { openPage(QStringLiteral("pioneerIntegration.html")); }
    void openiTunes() { openPage(QStringLiteral("iTunesIntegration.html")); }
    void openAbleton() { openPage(QStringLiteral("abletonIntegration.html")); }

protected:
    QWidget* loadView() override;

private:
    void openPage(const QString& page);
};

class PopoverBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit PopoverBackgroundView(QWidget* parent = nullptr);

    // The backgrounds added so far, and how many theme registrations are live.
    QList<RoundedView*> backgrounds() const;
    int themeRegistrations() const { return int(m_themeObservers.size()); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidMoveToWindow();

    QPointer<QWidget> m_window;
    QList<QPointer<RoundedView>> m_backgrounds;
    std::vector<HVXNotificationObserver> m_themeObservers;
};
