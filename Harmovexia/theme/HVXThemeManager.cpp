/*
 * Finds the theme folders in the resources folder, keeps them as a list and announces changes of
 * the current theme. readThemes() replaces the list and passes the last theme to
 * setCurrentTheme(), which posts the notification.
 */
#include "HVXThemeManager.h"

#include <QDir>
#include <QFileInfo>

#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXNotificationCenter.h"
#include "platform/foundation/HVXResources.h"

HVXThemeManager::HVXThemeManager(QString resourcesPath, QObject* parent)
    : QObject(parent), m_resourcesPath(std::move(resourcesPath)) {}

HVXThemeManager& HVXThemeManager::sharedManager() {
    static HVXThemeManager shared(HVXResources::path());
    // Marked before reading, so an observer of the notification posted by the first read that
    // asks for the shared manager gets it instead of re-entering its initialisation.
    static bool read = false;
    if (!read) {
        read = true;
        shared.readThemes();
    }
    return shared;
}

void HVXThemeManager::readThemes() {
    QList<std::shared_ptr<HVXTheme>> found;
    const QDir resources(m_resourcesPath);
    QStringList entries;
    if (QFileInfo(m_resourcesPath).isDir() && resources.isReadable())
        entries =
            resources.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    else
        HVXLog(
            QStringLiteral("No readable resources folder at '%1'; no themes").arg(m_resourcesPath));
    for (const QString& entry : entries) {
        const QString path = resources.filePath(entry);
        const QFileInfo info(path);
        // Filtered here because themeAtPath() would log a line for each ordinary file or folder.
        if (!info.isDir() || info.suffix() != QLatin1String("hvxtheme")) continue;
        if (auto theme = HVXTheme::themeAtPath(path)) found.append(std::move(theme));
    }
    // Stored before the notification goes out, so observers find the new list. Rereading makes new
    // theme objects, so the same folders still count as a change.
    m_themes = found;
    setCurrentTheme(found.isEmpty() ? nullptr : found.last());
}

void HVXThemeManager::setCurrentTheme(std::shared_ptr<HVXTheme> theme) {
    // Compares objects, not paths; null replacing null posts nothing.
    if (theme == m_currentTheme) return;
    m_currentTheme = std::move(theme);
    HVXNotificationCenter::defaultCenter().post(HVXThemeChangedNotification, this);
}
