#pragma once
/*
 * HVXThemeManager: the process-wide list of themes and the current theme.
 *
 * Themes are the "*.hvxtheme" directories directly inside the application's resources folder
 * (HVXResources::path()); the program ships "Harmovexia.hvxtheme". They are read in name order
 * (the directory listing's own order is arbitrary on Linux) and the last one becomes current. A
 * resources folder that is missing, unreadable or a file gives no themes and one log line. A theme
 * the user opens becomes current without joining themes().
 *
 * HVXThemeChangedNotification, on the default notification centre, tells every themed view to
 * redraw: setCurrentTheme() posts it (object: the manager, no user info) when the theme object
 * changes, and the application controller posts it when "darkModeEnabled" changes. Observers read
 * nothing from it; they re-read HVXAppearance::usingDarkMode() and the current theme when they
 * draw. Main thread only.
 */
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "HVXTheme.h"

inline const QString HVXThemeChangedNotification = QStringLiteral("HVXThemeChangedNotification");

class HVXThemeManager : public QObject {
    Q_OBJECT
public:
    // A manager over the theme folders inside resourcesPath; it reads none until readThemes().
    explicit HVXThemeManager(QString resourcesPath, QObject* parent = nullptr);

    // The shared manager over HVXResources::path(), made and filled by readThemes() on first use.
    static HVXThemeManager& sharedManager();

    // Rebuilds themes() from the resources folder and makes the last theme found current.
    void readThemes();

    const QList<std::shared_ptr<HVXTheme>>& themes() const { return m_themes; }
    void setThemes(QList<std::shared_ptr<HVXTheme>> themes) { m_themes = std::move(themes); }

    const std::shared_ptr<HVXTheme>& currentTheme() const { return m_currentTheme; }
    // Posts HVXThemeChangedNotification unless theme is already the current object.
    void setCurrentTheme(std::shared_ptr<HVXTheme> theme);

private:
    QString m_resourcesPath;
    QList<std::shared_ptr<HVXTheme>> m_themes;
    std::shared_ptr<HVXTheme> m_currentTheme;
};
