#include <gtest/gtest.h>

#include "djexchange/HVXDJTextPool.h"

using namespace HVXDJ;

// Equal texts come back as one string while the pool has room; past its limit texts still read
// right, only unshared.
TEST(HVXDJTextPool, SharesEqualTextsUpToItsLimit) {
    HVXDJTextPool pool;
    const QString first = pool.text("Drop");
    const QString again = pool.text("Drop");
    EXPECT_EQ(again, QStringLiteral("Drop"));
    EXPECT_EQ(again.constData(), first.constData());
    EXPECT_EQ(pool.text("Caf\xC3\xA9"), QString::fromUtf8("Café"));
    EXPECT_TRUE(pool.text("").isEmpty());

    for (qsizetype i = 0; i < HVXDJTextPool::kMaximumTexts; ++i) {
        pool.text(QByteArray::number(i).constData());
    }
    const QString late = pool.text("Late");
    EXPECT_EQ(late, QStringLiteral("Late"));
    EXPECT_NE(pool.text("Late").constData(), late.constData());
    EXPECT_EQ(pool.text("Drop").constData(), first.constData());

    EXPECT_EQ(hvxPooledText(nullptr, "Intro"), QStringLiteral("Intro"));
}
