/*
 * Loads the theme's start page into a text browser and limits what it may read. updateTheme()
 * records the theme folder and sets the source; the browser then asks loadResource() for the page
 * and what it names, and each URL must pass pathInsideTheme() before a file is opened.
 */
#include "HVXThemeWebView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "HVXThemeManager.h"
#include "platform/foundation/HVXFoundationLog.h"

HVXThemeWebView::HVXThemeWebView(QWidget* parent)
    : HVXThemeWebView(HVXThemeManager::sharedManager(), parent) {}

HVXThemeWebView::HVXThemeWebView(HVXThemeManager& manager, QWidget* parent)
    : QTextBrowser(parent), m_manager(manager) {
    // The browser would otherwise load a clicked link itself; anchorClicked is still emitted.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, &HVXThemeWebView::linkClicked);
}

void HVXThemeWebView::updateTheme() {
    const std::shared_ptr<HVXTheme>& theme = m_manager.currentTheme();
    if (!theme) return;
    const QString page = theme->topURL();
    if (page.isEmpty()) return;
    // Set before setSource(), which calls loadResource() at once and needs the folder for its
    // check.
    m_themeFolder = QFileInfo(theme->path()).canonicalFilePath();
    m_refused.clear();
    setSource(QUrl::fromLocalFile(page), QTextDocument::HtmlResource);
}

QString HVXThemeWebView::pathInsideTheme(const QUrl& url) const {
    if (m_themeFolder.isEmpty() || !url.isLocalFile()) return {};
    // Resolves symbolic links and ".." first, and is empty for a missing file.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The added slash keeps a sibling folder out: /t/Blue must not match /t/Blue2/a.png.
    if (path.isEmpty() || !path.startsWith(m_themeFolder + QLatin1Char('/'))) return {};
    return path;
}

QVariant HVXThemeWebView::loadResource(int type, const QUrl& name) {
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    const QString path = pathInsideTheme(url);
    if (path.isEmpty()) {
        if (!m_refused.contains(url)) {
            m_refused.insert(url);
            HVXLog(QStringLiteral("theme page resource not loaded: %1").arg(url.toString()));
        }
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return QString::fromUtf8(data);
    return data;
}
