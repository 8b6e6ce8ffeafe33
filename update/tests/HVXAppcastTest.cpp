/*
 * Checks what the appcast parser keeps, drops and refuses. Feeds come from the appcast helper or
 * are written out as text, and some are altered copies of a good feed, so that a result can be put
 * down to the one change. A refusal is tested by its error domain and code, not by its wording.
 */
#include <gtest/gtest.h>

#include "HVXUpdateTestSupport.h"
#include "update/framework/HVXAppcast.h"
#include "update/framework/HVXUpdaterErrors.h"

using namespace HVXUpdateTest;

TEST(HVXAppcast, KeepsUsableItemsInFeedOrder) {
    // Of seven rows only the first and last are expected back. Those between have, in turn, an
    // empty version, a version without a number, a version alone, an empty signature and a length
    // of 0.
    const QByteArray feed = appcast({
        {"2.0", "https://h/a.tgz", 10, "c2ln", "true"},
        {"", "https://h/b.tgz", 10, "c2ln"},
        {"abc", "https://h/c.tgz", 10, "c2ln"},
        {"3.0"},
        {"3.1", "https://h/d.tgz", 10, ""},
        {"3.2", "https://h/e.tgz", 0, "c2ln"},
        {"1.5b1", "http://127.0.0.1:1/f.tgz", 7, "c2ln"},
    });
    HVXError error;
    const auto parsed = HVXAppcast::parse(feed, &error);
    ASSERT_TRUE(parsed) << error.localizedDescription().toStdString();
    // Stops the test here on a wrong count, as the lines below index items 0 and 1.
    ASSERT_EQ(parsed->items().size(), 2);
    const HVXAppcastItem& first = parsed->items()[0];
    EXPECT_EQ(first.versionString(), "2.0");
    EXPECT_EQ(first.fileURL(), QUrl("https://h/a.tgz"));
    EXPECT_EQ(first.contentLength(), 10);
    EXPECT_EQ(first.signature(), "c2ln");
    EXPECT_EQ(first.title(), "Version 2.0");
    EXPECT_EQ(first.propertiesDictionary().value("required"), "true");
    EXPECT_EQ(first.propertiesDictionary().value("version"), "2.0");
    // A version with letters after its number is usable, and an older version listed last stays
    // last.
    EXPECT_EQ(parsed->items()[1].versionString(), "1.5b1");
}

TEST(HVXAppcast, RefusesFeedsThatAreNotPlainAppcasts) {
    const QByteArray good = appcast({{"2.0", "https://h/a.tgz", 10, "c2ln"}});
    const struct {
        const char* name;
        QByteArray feed;
    } cases[] = {
        {"not XML", "{\"version\": \"2.0\"}"},
        {"truncated", good.left(good.size() / 2)},
        {"not RSS", "<feed><entry/></feed>"},
        {"entity definitions",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;\">]><rss><channel><title>&b;</title></channel></rss>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM "
         "\"file:///etc/passwd\"><rss><channel/></rss>"},
    };
    // The trace adds the row's name to a failure, since all rows share the same checks.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        HVXError error;
        EXPECT_FALSE(HVXAppcast::parse(row.feed, &error));
        EXPECT_EQ(error.domain(), HVXUpdaterErrorDomain);
        EXPECT_EQ(error.code(), HVXAppcastParseError);
    }
    // Elements of other namespaces are not the item's properties.
    QByteArray foreign = good;
    foreign.replace("<hvx:version>", "<other:required>1</other:required><hvx:version>");
    const auto withForeign = HVXAppcast::parse(foreign, nullptr);
    // The foreign element must be ignored without making the whole feed fail.
    ASSERT_TRUE(withForeign);
    EXPECT_FALSE(withForeign->items().first().propertiesDictionary().contains("required"));
    // An undeclared entity stays as it is written.
    QByteArray withReference = good;
    withReference.replace("<title>Version 2.0</title>", "<title>&secret;</title>");
    const auto parsed = HVXAppcast::parse(withReference, nullptr);
    // Refusing the feed is also accepted; if it parses, the title must be empty or the reference
    // as written, never some other text.
    if (parsed) {
        for (const HVXAppcastItem& item : parsed->items())
            EXPECT_TRUE(item.title().isEmpty() || item.title() == "&secret;");
    }
}
