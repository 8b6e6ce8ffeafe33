/*
 * Checks the arguments for the file manager call without needing a session bus, by turning awkward
 * paths into a URI and back.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <QUrl>

#include "platform/workspace/HVXWorkspace.h"

// Awkward paths stay one list element holding one URI that decodes to the same path.
TEST(HVXWorkspaceTest, ShowItemsPassesThePathAsOneURI) {
    const QString awkward[] = {
        QStringLiteral("/music/it's \"live\".mp3"),
        QStringLiteral("/music/-rf --help.flac"),
        QStringLiteral("/music/line\nbreak;$(rm).wav"),
        QStringLiteral("/music/caf\u00e9 \u2603 #1 ?.m4a"),
    };
    // The trace names the path in a failure message, since the same checks run for each one.
    for (const QString& path : awkward) {
        SCOPED_TRACE(path.toStdString());
        const QVariantList arguments = HVXWorkspace::showItemsArguments(path);
        ASSERT_EQ(arguments.size(), 2);
        const QStringList uris = arguments[0].toStringList();
        ASSERT_EQ(uris.size(), 1);
        EXPECT_TRUE(uris[0].startsWith(QStringLiteral("file:///music/")));
        EXPECT_FALSE(uris[0].contains(QLatin1Char('\n')));
        // Decoding must restore the exact path: an unescaped # or ? would cut it short as a
        // fragment or query.
        EXPECT_EQ(QUrl(uris[0]).toLocalFile(), path);
        EXPECT_EQ(arguments[1].toString(), QString());
    }
}
