/*
 * Runs the analytics client and the feedback queue against a local server with canned answers, and
 * the agreement dialog against scripted ones. Sending depends on process-wide state, the network
 * flag and the address settings, which the tests set step by step and the fixture resets. Whatever
 * cannot be sent has to stay queued, hits in the client's static queue and feedback as files in a
 * folder, until a later flush succeeds. The dialog call blocks, so a helper on a timer answers
 * each window from within the running event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/foundation/HVXUserDefaults.h"
#include "platform/toolkit/HVXEULAController.h"
#include "platform/toolkit/HVXFeedbackController.h"
#include "platform/toolkit/HVXGoogleAnalyticsClient.h"
#include "platform/toolkit/HVXToolkitSending.h"
#include "tests/support/HVXCannedAnswerServer.h"
#include "tests/support/HVXTestSupport.h"

namespace {

class HVXToolkitSendersTest : public HVXTemporaryFolderTest {
protected:
    void SetUp() override { HVXGoogleAnalyticsClient::discardQueuedHits(); }
    void TearDown() override {
        // The flag outlives a test, and the tests that begin offline count on finding it false.
        HVXToolkitSending::setNetworkAvailable(false);
        for (const QString& key : {HVXAnalyticsServerKey, HVXFeedbackServerKey})
            defaults().removeObjectForKey(key);
        HVXGoogleAnalyticsClient::discardQueuedHits();
    }
    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }
};

}  // namespace

TEST_F(HVXToolkitSendersTest, AnalyticsHitsLeaveOnlyWhenEnabledOnlineAndAddressed) {
    HVXCannedAnswerServer server;
    struct Case {
        const char* name;
        bool enabled;
        bool online;
        QString address;
        int queued;
        int arrived;
    };
    // A disabled client drops its hit, while an enabled one that may not send keeps it, so the
    // queued count tells the two apart even though nothing arrives in either case.
    const Case cases[] = {
        {"disabled drops", false, true, server.address() + "/collect", 0, 0},
        {"offline keeps", true, false, server.address() + "/collect", 1, 0},
        {"no address keeps", true, true, "", 1, 0},
        {"plain http to another host refused", true, true, "http://192.0.2.1/collect", 1, 0},
        {"allowed", true, true, server.address() + "/collect", 0, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The server counts requests across all rows, so each row checks only the increase.
        const int before = server.requestCount();
        HVXGoogleAnalyticsClient::discardQueuedHits();
        defaults().setObject(HVXAnalyticsServerKey, row.address);
        HVXToolkitSending::setNetworkAvailable(row.online);
        HVXGoogleAnalyticsClient client;
        client.setTrackingID("UA-test-1");
        client.setApplicationName("Harmovexia");
        client.setEnabled(row.enabled);
        client.logEvent(2, {{"ec", "Files"}, {"ea", "Tracks Added"}, {"ev", 2}}, false, true);
        EXPECT_EQ(HVXGoogleAnalyticsClient::queuedHits().size(), row.queued);
        // Sends nothing in any row: a kept hit is still held back for the same reason, and the
        // allowed hit has already left.
        EXPECT_EQ(HVXGoogleAnalyticsClient::flushQueuedAnalytics(), 0);
        ASSERT_EQ(server.requestCount() - before, row.arrived);
        if (row.arrived) {
            // Values travel percent-encoded, so the space in "Tracks Added" arrives as %20.
            const HVXCannedRequest request = server.requests().last();
            EXPECT_EQ(request.path, "/collect");
            for (const char* part : {"v=1", "tid=UA-test-1", "an=Harmovexia", "t=event", "ec=Files",
                                     "ea=Tracks%20Added", "ev=2"})
                EXPECT_TRUE(request.body.contains(part)) << part << " in " << request.body.data();
            EXPECT_FALSE(request.body.contains("ni=1"));
        }
    }
}

TEST_F(HVXToolkitSendersTest, FailedAnalyticsFlushKeepsHitsInOrder) {
    HVXCannedAnswerServer server;
    defaults().setObject(HVXAnalyticsServerKey, server.address());
    HVXGoogleAnalyticsClient client;
    client.setEnabled(true);
    client.logEvent(1, {{"sc", "start"}}, false, true);  // offline: queued
    HVXToolkitSending::setNetworkAvailable(true);
    server.setAnswers({{500, "no"}});
    // Now online, this hit is tried and answered with 500, so it has to join the earlier one in
    // the queue.
    client.logEvent(1, {{"cd", "Page"}}, true, true);
    ASSERT_EQ(HVXGoogleAnalyticsClient::queuedHits().size(), 2);
    EXPECT_EQ(HVXGoogleAnalyticsClient::flushQueuedAnalytics(), 0);
    // A failed flush removes nothing, which leaves both hits for the next try.
    EXPECT_EQ(HVXGoogleAnalyticsClient::queuedHits().size(), 2);

    server.setAnswers({{200, ""}});
    EXPECT_EQ(HVXGoogleAnalyticsClient::flushQueuedAnalytics(), 2);
    EXPECT_TRUE(HVXGoogleAnalyticsClient::queuedHits().isEmpty());
    const auto requests = server.requests();
    // The last two requests are those of the successful flush, the older hit ahead of the newer
    // one.
    EXPECT_TRUE(requests.at(requests.size() - 2).body.contains("sc=start"));
    EXPECT_TRUE(requests.last().body.contains("ni=1"));
}

TEST_F(HVXToolkitSendersTest, HangingCollectorBoundsTheSynchronousSend) {
    HVXCannedAnswerServer server;
    server.setAnswer({200, "", "text/plain", 5000});
    defaults().setObject(HVXAnalyticsServerKey, server.address());
    HVXToolkitSending::setNetworkAvailable(true);
    HVXGoogleAnalyticsClient client;
    client.setEnabled(true);
    client.logEvent(1, {{"sc", "end"}}, false, true);
    // No clock is read: a client that waited for the late 200 would have counted its hit as sent,
    // so a hit still in the queue shows that it gave up first.
    EXPECT_EQ(HVXGoogleAnalyticsClient::queuedHits().size(), 1);
}

TEST_F(HVXToolkitSendersTest, FeedbackIsQueuedOnDiskAndSentWhenAllowed) {
    HVXCannedAnswerServer server;
    HVXFeedbackController::setHostInfo({{HVXFeedbackProduct, "Harmovexia"}});
    HVXFeedbackController controller(path("queue"));
    controller.setSubject("Hello");
    controller.setMessage("It works");
    ASSERT_TRUE(controller.sendFeedback());
    // The same message sent again must become a second entry rather than replace the first, as the
    // counts of 2 below confirm.
    ASSERT_TRUE(controller.sendFeedback());
    // An entry that cannot be parsed must not keep the good messages from being sent.
    QFile bad(path("queue/0-bad.feedback.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not json");
    bad.close();

    // Offline, then without an address: nothing leaves.
    defaults().setObject(HVXFeedbackServerKey, server.address() + "/feedback");
    EXPECT_EQ(controller.flushQueuedFeedback(), 0);
    HVXToolkitSending::setNetworkAvailable(true);
    defaults().setObject(HVXFeedbackServerKey, "");
    EXPECT_EQ(controller.flushQueuedFeedback(), 0);
    EXPECT_EQ(server.requestCount(), 0);

    defaults().setObject(HVXFeedbackServerKey, server.address() + "/feedback");
    server.setAnswers({{503, ""}});
    EXPECT_EQ(controller.flushQueuedFeedback(), 0);
    // A 503 leaves both messages queued, and the broken file is not counted among them.
    EXPECT_EQ(controller.queuedMessagePaths().size(), 2);

    server.setAnswers({{200, ""}});
    EXPECT_EQ(controller.flushQueuedFeedback(), 2);
    EXPECT_TRUE(controller.queuedMessagePaths().isEmpty());
    // The broken entry is renamed rather than deleted, so its content is still there to look at.
    EXPECT_TRUE(QFile::exists(path("queue/0-bad.feedback.json.bad")));
    const HVXCannedRequest request = server.requests().last();
    EXPECT_EQ(request.path, "/feedback");
    EXPECT_TRUE(request.body.contains("\"subject\":\"Hello\""));
    EXPECT_TRUE(request.body.contains("\"HVXFeedbackProduct\":\"Harmovexia\""));
}

namespace {

// One answer to a modal window: the button with this title, or a key when the title is empty.
struct ModalAnswer {
    QString button;
    Qt::Key key = Qt::Key_unknown;
};

// Gives each answer to the next modal window that comes up (each a different one from the last).
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(QList<ModalAnswer> answers) : m_answers(std::move(answers)) {
        // A modal window runs its own event loop, in which this timer keeps firing, so answers
        // arrive while the call under test is still blocked.
        connect(&m_timer, &QTimer::timeout, this, [this] { answerNext(); });
        m_timer.start(10);
    }

private:
    void answerNext() {
        QWidget* modal = QApplication::activeModalWidget();
        // Ticks that find no window, or the one already answered, must not use up an answer.
        if (!modal || modal == m_last || m_answers.isEmpty()) return;
        // The window is noted and the answer taken before acting, since the key or click may close
        // the window.
        m_last = modal;
        const ModalAnswer answer = m_answers.takeFirst();
        if (answer.button.isEmpty()) {
            QWidget* focus = QApplication::focusWidget();
            // The key goes to the focused widget if that is inside the window, as a typed key
            // would, and otherwise to the window itself.
            QTest::keyClick(focus && modal->isAncestorOf(focus) ? focus : modal, answer.key);
            return;
        }
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
            // Titles are compared in full, so an ampersand marking a shortcut would have to be
            // part of the answer too.
            if (button->text() == answer.button) button->click();
        }
    }

    QList<ModalAnswer> m_answers;
    // Becomes null when the window is deleted, so a later window at the same address is not taken
    // for the old one.
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

}  // namespace

TEST_F(HVXToolkitSendersTest, EULAIsShownUntilAcceptedAndRefusedOnlyOnPurpose) {
    // The answers given in turn: to the agreement, then to the question whether to quit.
    const struct {
        const char* name;
        QList<ModalAnswer> answers;
        bool accepted;
    } rows[] = {
        {"Disagree, then Quit", {{"Disagree"}, {"Quit"}}, false},
        {"Escape, Return at the question, then Agree",
         {{{}, Qt::Key_Escape}, {{}, Qt::Key_Return}, {"Agree"}},
         true},
        {"Disagree, Back, then Agree", {{"Disagree"}, {"Back"}, {"Agree"}}, true},
        {"Return", {{{}, Qt::Key_Return}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Forgets any earlier acceptance; without this, a row after an accepted one would have
        // nothing to show.
        defaults().removeObjectForKey(HVXEULAAcceptedVersionKey);
        ASSERT_TRUE(HVXEULAController::shouldShowEULA());
        ModalAnswerer answerer(row.answers);
        EXPECT_EQ(HVXEULAController::sharedController().showEULA(), row.accepted);
        // Only acceptance is remembered, so after a refusal the agreement is still due.
        EXPECT_EQ(HVXEULAController::shouldShowEULA(), !row.accepted);
    }
}
