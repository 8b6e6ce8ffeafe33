#include <gtest/gtest.h>

#include <QVariantMap>

#include "Harmovexia/library/HVXSongSearch.h"

namespace {

struct Row {
    QString label;
    QVariantMap values;
};

const QList<Row>& rows() {
    static const QList<Row> all = {
        {"128 techno",
         {{"key", "8A"}, {"tempo", 128.2}, {"name", "Pulse"}, {"displayedKey", "08A"}}},
        {"64.1 half", {{"key", "3B"}, {"tempo", 64.1}, {"name", "Slow"}, {"displayedKey", "03B"}}},
        {"256.9 double", {{"key", "3B"}, {"tempo", 256.9}, {"name", "Fast"}}},
        {"127 deep",
         {{"key", "9A"}, {"tempo", 127.0}, {"name", "Deep Water"}, {"tagItem.genre", "House"}}},
        {"second 9A",
         {{"key", "1A"}, {"secondKey", "9A"}, {"tempo", 100.0}, {"name", "Café Noir"}}},
        {"words 128 house",
         {{"key", "5A"}, {"tempo", 90.0}, {"name", "128 Beats"}, {"tagItem.genre", "house"}}},
        {"keyless",
         {{"tempo", 110.0}, {"name", "Intro"}, {"displayedKey", "All"}, {"tagItem.year", 2019}}},
        {"60 word", {{"key", "2A"}, {"tempo", 95.0}, {"tagItem.album", "Best of 60s"}}},
    };
    return all;
}

QStringList matching(const std::optional<HVXPredicate>& predicate) {
    QStringList labels;
    for (const Row& row : rows()) {
        if (!predicate ||
            predicate->evaluate([&](const QString& key) { return row.values.value(key); })) {
            labels << row.label;
        }
    }
    return labels;
}

const HVXTempoSearchSettings kAdjusting{true, 70, 140};
const HVXTempoSearchSettings kPlain{false, 70, 140};

}  // namespace

TEST(HVXSongSearch, FindsTheRowsThePaneAsksFor) {
    const struct {
        QStringList keys;
        QString text;
        HVXTempoSearchSettings tempo;
        QStringList expected;
    } cases[] = {
        {{}, "128", kPlain, {"128 techno", "words 128 house"}},
        {{}, "128", kAdjusting, {"128 techno", "64.1 half", "256.9 double", "words 128 house"}},
        {{},
         "128 house",
         kAdjusting,
         {"128 techno", "64.1 half", "256.9 double", "words 128 house"}},
        {{"8A", "", "9A"}, "", kPlain, {"128 techno", "127 deep", "second 9A"}},
        {{"8A"}, "house", kPlain, {"128 techno", "127 deep", "words 128 house"}},
        {{}, "127.6", kPlain, {"128 techno"}},
        {{}, "127.4", kPlain, {"127 deep"}},
        {{}, "  deep-house", kPlain, {"127 deep"}},
        {{}, "cafe", kPlain, {"second 9A"}},
        {{}, "CAFÉ", kPlain, {"second 9A"}},
        {{}, "all", kPlain, {"keyless"}},
        {{}, "2019", kPlain, {"keyless"}},
        {{}, "60", kAdjusting, {"60 word"}},
        {{},
         "-----",
         kPlain,
         {"128 techno", "64.1 half", "256.9 double", "127 deep", "second 9A", "words 128 house",
          "keyless", "60 word"}},
        {{}, "1e309", kPlain, {}},
        {{}, "nan", kPlain, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE((row.keys.join(',') + " / " + row.text).toStdString());
        EXPECT_EQ(matching(HVXSongSearchPredicate(row.keys, row.text, row.tempo)), row.expected);
    }
}

TEST(HVXSongSearch, NoInputMeansNoFilter) {
    EXPECT_FALSE(HVXSongSearchPredicate({}, "", kAdjusting).has_value());
    EXPECT_FALSE(HVXSongSearchPredicate({"", ""}, "", kAdjusting).has_value());
}

TEST(HVXSongSearch, HostileTextEndsQuickly) {
    QString huge;
    for (int i = 0; i < 100000; ++i) huge += QStringLiteral("w%1 ").arg(i % 997);
    const QString texts[] = {huge, QString(1 << 20, QLatin1Char('9')), QStringLiteral("12\u0000 8"),
                             QString(QChar(0xD800)) + "x"};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        EXPECT_NO_FATAL_FAILURE(matching(HVXSongSearchPredicate({}, text, kAdjusting)));
    }
    // A 1 MB run of digits is far outside any tempo range.
    EXPECT_TRUE(matching(HVXSongSearchPredicate({}, QString(1 << 20, QLatin1Char('9')), kAdjusting))
                    .isEmpty());
}
