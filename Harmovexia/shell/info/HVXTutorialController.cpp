/*
 * Turns topic numbers into anchors of the local tutorial page and scrolls a text browser to them.
 * A topic chosen early waits in m_topicID: viewDidLoad sets the page, then pageDidLoad raises
 * m_pageLoaded and hands the waiting topic back to selectTopic. When the page file is missing, the
 * flag stays false and topics go on waiting.
 */
#include "HVXTutorialController.h"

#include <QDir>
#include <QFileInfo>

#include "Harmovexia/analytics/HVXAnalyticsClient.h"
#include "Harmovexia/theme/HVXWebPage.h"
#include "platform/foundation/HVXFoundationLog.h"
#include "platform/foundation/HVXResources.h"

HVXTutorialController& HVXTutorialController::sharedController() {
    // Allocated once and not deleted here, so no widget is torn down during static destruction,
    // after the application object has gone.
    static HVXTutorialController* controller = new HVXTutorialController;
    return *controller;
}

const QStringList& HVXTutorialController::topics() {
    static const QStringList names = {QStringLiteral("serato"), QStringLiteral("traktor"),
                                      QStringLiteral("pioneer"), QStringLiteral("itunes"),
                                      QStringLiteral("ableton")};
    return names;
}

QString HVXTutorialController::topicIdentifier(qint64 topic) {
    // One clamp serves both ends: -1 becomes the largest quint64, so qMin picks index 4, just as
    // it does for 7.
    const quint64 index = quint64(topic);
    return topics().at(qsizetype(qMin<quint64>(index, quint64(topics().size() - 1))));
}

QTextBrowser* HVXTutorialController::webView() { return static_cast<QTextBrowser*>(view()); }

QWidget* HVXTutorialController::loadView() {
    auto* browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("Tutorial"));
    browser->setOpenLinks(false);
    browser->setAcceptDrops(false);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    browser->setFrameShape(QFrame::NoFrame);
    connect(browser, &QTextBrowser::anchorClicked, this, [this, browser](const QUrl& url) {
        // "#traktor" is relative with an empty path, so it scrolls; a relative link that names a
        // file goes to openExternalLink.
        if (url.isRelative() && url.path().isEmpty())
            browser->scrollToAnchor(url.fragment());
        else
            openExternalLink(url);
    });
    return browser;
}

void HVXTutorialController::viewDidLoad() {
    const QString path =
        QDir(HVXResources::path()).filePath(QStringLiteral("tutorial/tutorial.html"));
    if (!QFileInfo(path).isFile()) {
        HVXLog(QStringLiteral("Could not get path to tutorial.html"));
        return;
    }
    webView()->viewport()->setAutoFillBackground(false);
    webView()->setSource(QUrl::fromLocalFile(path));
    pageDidLoad();
}

void HVXTutorialController::pageDidLoad() {
    m_pageLoaded = true;
    // m_pageLoaded must already be true here, or selectTopic would store the topic again instead
    // of scrolling.
    if (m_topicID) selectTopic(*m_topicID);
}

void HVXTutorialController::selectTopic(qint64 topic) {
    if (!m_pageLoaded) {
        m_topicID = topic;
        return;
    }
    m_selectedAnchor = topicIdentifier(topic);
    webView()->scrollToAnchor(m_selectedAnchor);
    m_topicID.reset();
}

void HVXTutorialController::openExternalLink(const QUrl& url) {
    HVXWebPage::open(url, webView());
    HVXAnalyticsClient::sharedClient().logAction(QStringLiteral("Visit Link from Tutorial"),
                                                 url.toString());
}
