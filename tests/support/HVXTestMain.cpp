/*
 * Sets the environment first, then starts GoogleTest, Qt and the tests, because paths and the
 * platform plugin are looked up through these variables from then on. The folder lives as long as
 * main's home object, which deletes it on return.
 */
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "HVXTestSupport.h"

namespace {
QString g_home;
}

QString HVXTestHome() { return g_home; }

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/hvx-test-home-XXXXXX"));
    g_home = home.path();
    const QByteArray root = g_home.toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/.runtime").constData(), 1);
    QDir().mkpath(g_home + QStringLiteral("/.runtime"));
    // The XDG specification wants the runtime folder open to its owner alone.
    QFile::setPermissions(g_home + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The 0 keeps a platform already chosen by the caller.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));
    return RUN_ALL_TESTS();
}
