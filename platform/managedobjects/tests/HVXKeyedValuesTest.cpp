/*
 * Checks a table keyed by strings, and a set of keys, through overwriting, taking, removing,
 * copying and refilling.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "platform/managedobjects/HVXKeyedValues.h"

namespace {

// Entries taken from anywhere in the table leave the others' values as they were, and a table
// emptied and filled again, or copied, answers like a new one.
TEST(HVXKeyedValuesTest, TakingOneEntryKeepsTheOthers) {
    const QStringList keys = {QStringLiteral("waveform"), QStringLiteral("song"),
                              QStringLiteral("beats")};
    for (const QString& taken : keys) {
        SCOPED_TRACE(taken.toStdString());
        HVXKeyedValues<int> table;
        // Each key goes in as 0 and is then inserted again, so a second insert has to replace the
        // value: waveform ends as 1, song as 2, beats as 3.
        for (const QString& key : keys) table.insert(key, 0);
        for (int i = 0; i < keys.size(); ++i) table.insert(keys[i], i + 1);
        EXPECT_EQ(table.take(taken), keys.indexOf(taken) + 1);
        EXPECT_FALSE(table.contains(taken));
        // A missing key gives 0, which can't be mistaken for a stored value, as those run from 1
        // to 3.
        EXPECT_EQ(table.take(taken), 0) << "a second take finds nothing";
        for (int i = 0; i < keys.size(); ++i) {
            if (keys[i] != taken) {
                EXPECT_EQ(table.value(keys[i]), i + 1);
            }
        }
    }

    HVXKeyedValues<QString> table;
    table[QStringLiteral("name")] = QStringLiteral("first");
    HVXKeyedValues<QString> copy = table;
    // Emptying the original after copying shows that the copy has entries of its own.
    table.remove(QStringLiteral("name"));
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.begin(), table.end());
    EXPECT_EQ(copy.value(QStringLiteral("name")), QStringLiteral("first"));
    table.insert(QStringLiteral("name"), QStringLiteral("again"));
    EXPECT_EQ(table.value(QStringLiteral("name")), QStringLiteral("again"));

    HVXKeySet set;
    set.insert(QStringLiteral("songs"));
    set.insert(QStringLiteral("songs"));
    EXPECT_TRUE(set.contains(QStringLiteral("songs")));
    // The key was inserted twice, and one clear must still leave nothing of it.
    set.clear();
    EXPECT_FALSE(set.contains(QStringLiteral("songs")));
}

}  // namespace
