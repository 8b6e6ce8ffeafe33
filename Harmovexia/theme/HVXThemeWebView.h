#pragma once
/*
 * HVXThemeWebView: shows the current theme's start page ("topURL", its dark variant in the dark
 * look) as static rich text. It loads the page on each HVXThemeChangedNotification (the first
 * load follows the first notification); without a theme or page it keeps what it shows.
 *
 * The page is trusted no further than static text: nothing in it runs (no scripts, no frames),
 * and the page and each resource it names (images, style sheets) are read only from local files
 * inside the theme folder; anything else, remote addresses included, is not fetched (one log
 * line each per load). Nothing can be dragged in or out, there is no context menu and no
 * selection, and the view takes no keyboard focus. A clicked link is handed to the owner
 * through linkClicked() and never followed here.
 */
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include "HVXThemedView.h"

class HVXThemeManager;

class HVXThemeWebView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HVXThemeWebView(QWidget* parent = nullptr);
    // A view over manager's current theme (the shared manager by default).
    explicit HVXThemeWebView(HVXThemeManager& manager, QWidget* parent = nullptr);

    void updateTheme();
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void linkClicked(const QUrl& url);

private:
    // The canonical path of url when it is a local file inside the theme folder, else empty.
    QString pathInsideTheme(const QUrl& url) const;

    HVXThemeManager& m_manager;
    QString m_themeFolder;
    QSet<QUrl> m_refused;  // refused since the last load, each logged once
    HVXThemedView m_themedView{*this, [this] { updateTheme(); }};
};
