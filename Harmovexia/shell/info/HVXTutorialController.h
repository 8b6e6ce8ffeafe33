#pragma once
/*
 * HVXTutorialController: the local tutorial ("tutorial/tutorial.html" in the resources folder)
 * in a text browser, one shared instance made on first use.
 *
 * selectTopic(n) scrolls to the topic's anchor (0 "serato", 1 "traktor", 2 "pioneer",
 * 3 "itunes", 4 "ableton"; any larger number, read unsigned, the last one). A topic asked for
 * before the page is shown is kept and applied once it has loaded. Links leaving the page open
 * in the web browser and are logged as "Visit Link from Tutorial"; nothing can be dropped on the
 * page and it has no context menu. Main thread only.
 */
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <optional>

#include "platform/toolkit/HVXViewController.h"

class HVXTutorialController : public HVXViewController {
    Q_OBJECT
public:
    static HVXTutorialController& sharedController();
    // The topics' element names, in topic order.
    static const QStringList& topics();
    static QString topicIdentifier(qint64 topic);

    QTextBrowser* webView();
    void selectTopic(qint64 topic);
    bool isPageLoaded() const { return m_pageLoaded; }
    // The topic waiting for the page; none once applied.
    std::optional<qint64> pendingTopic() const { return m_topicID; }
    // The anchor last scrolled to.
    const QString& selectedAnchor() const { return m_selectedAnchor; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void pageDidLoad();
    void openExternalLink(const QUrl& url);

    bool m_pageLoaded = false;
    std::optional<qint64> m_topicID;
    QString m_selectedAnchor;
};
