/*
 * Checks the dark-or-light decision and the portal probe separately. The decision gets canned
 * answers from a fake probe and hand-made palettes. The probe makes real D-Bus calls to a fake
 * portal on a private bus, which the fixture brings up before the test body and takes down after
 * it. The last test covers connections that were never made.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <optional>

#include "platform/appearance/HVXColorSchemeProbe.h"
#include "platform/appearance/HVXSystemAppearance.h"

namespace {

class HVXFakeProbe : public HVXColorSchemeProbe {
public:
    explicit HVXFakeProbe(QVariant answer) : m_answer(std::move(answer)) {}
    QVariant colorScheme() override { return m_answer; }

private:
    QVariant m_answer;
};

QPalette paletteWithWindow(QColor window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(HVXSystemAppearance, ThePortalDecidesWhenItSaysDarkOrLightElseThePalette) {
    // Lightness is the mean of the largest and smallest channel: (0x24 + 0x20) / 2 = 34 here and
    // 240 for the light window, on either side of the limit of 128.
    const QColor darkWindow(0x20, 0x20, 0x24);
    const QColor lightWindow(0xF0, 0xF0, 0xF0);
    const struct {
        const char* name;
        QVariant answer;
        QColor window;
        bool dark;
    } rows[] = {
        {"1 over a light palette", uint(1), lightWindow, true},
        {"2 over a dark palette", uint(2), darkWindow, false},
        {"signed 1", 1, lightWindow, true},
        {"0, dark palette", uint(0), darkWindow, true},
        {"0, light palette", uint(0), lightWindow, false},
        {"no answer, dark palette", QVariant(), darkWindow, true},
        {"no answer, light palette", QVariant(), lightWindow, false},
        {"3", uint(3), lightWindow, false},
        {"wrong type", QStringLiteral("1"), lightWindow, false},
        {"wrong type, dark palette", 1.0, darkWindow, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HVXFakeProbe probe(row.answer);
        EXPECT_EQ(HVXSystemAppearance::isDark(probe, paletteWithWindow(row.window)), row.dark);
    }
}

// The portal's settings interface on a private bus, answering from a thread of its own so that
// the probe's blocking call on the main thread gets its answer.
class HVXFakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // answer: what Read gives, wrapped in a variant as the portal does; none: never answers.
    std::optional<QVariant> answer;

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (!answer || nameSpace != QStringLiteral("org.freedesktop.appearance") ||
            key != QStringLiteral("color-scheme")) {
            // QtDBus then sends no reply for this call and drops the returned value, so the caller
            // waits until its own time-out.
            setDelayedReply(true);
            return {};
        }
        // Two layers: uint 1 leaves as a variant holding a variant holding uint 1, which needs
        // both passes of the probe's unwrapping.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*answer)));
    }
};

class HVXPortalProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted());
        // The daemon prints its address to file descriptor 1, its standard output; nothing can
        // connect before that line has arrived.
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_portalThread.start();
        m_portal.moveToThread(&m_portalThread);
        QDBusConnection service =
            QDBusConnection::connectToBus(m_address, QStringLiteral("fake-portal"));
        ASSERT_TRUE(service.isConnected());
        // The object is exported before the name is claimed, so a caller that finds the service
        // finds its object too.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                           &m_portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    // googletest calls this after a skipped or failed SetUp as well, so each step has to cope with
    // something that never started. The thread must end before the members go, as destroying a
    // running QThread aborts.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        m_portalThread.quit();
        m_portalThread.wait();
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // connectToBus() returns the existing connection for a name already in use, so the rows of a
    // test share one connection until TearDown closes it.
    QDBusConnection client() { return QDBusConnection::connectToBus(m_address, "client"); }

    HVXFakePortal m_portal;

private:
    QProcess m_daemon;
    QString m_address;
    QThread m_portalThread;
};

TEST_F(HVXPortalProbeTest, ReadsTheColorSchemeAndGivesUpAfterItsTimeOut) {
    const struct {
        const char* name;
        std::optional<QVariant> answer;
        QVariant expected;
    } rows[] = {{"dark", QVariant(uint(1)), QVariant(uint(1))},
                {"light", QVariant(uint(2)), QVariant(uint(2))},
                {"wrong type", QVariant(QStringLiteral("dark")), QVariant(QStringLiteral("dark"))},
                {"never answers", std::nullopt, QVariant()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_portal.answer = row.answer;
        HVXPortalColorSchemeProbe probe(client(), 300);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(probe.colorScheme(), row.expected);
        // Ten times the time-out leaves room for a slow machine, yet stays well below QtDBus's
        // usual default of about 25 seconds.
        EXPECT_LT(clock.elapsed(), 3000) << "the probe waits no longer than its time-out";
    }
}

TEST(HVXPortalProbe, NoBusOrNoPortalGivesNoAnswerAtOnce) {
    // No bus listens at this path, so the connection is never made and colorScheme() returns at
    // its isConnected() check, before any call.
    HVXPortalColorSchemeProbe noBus(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none"));
    EXPECT_FALSE(noBus.colorScheme().isValid());
    // The tests' runtime folder holds no bus, so the session bus is absent too.
    HVXPortalColorSchemeProbe session;
    EXPECT_FALSE(session.colorScheme().isValid());
}

}  // namespace

#include "HVXSystemAppearanceTest.moc"
