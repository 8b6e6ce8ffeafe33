#include <gtest/gtest.h>

#include "platform/foundation/HVXPropertyList.h"
#include "tests/support/HVXHostilePropertyLists.h"

TEST(HVXPropertyList, StringsHoldingANulReadAsNoValueWithOneLogLine) {
    testing::internal::CaptureStderr();
    const QVariantList xml =
        HVXPropertyListValue(HVXXMLPropertyListArray({QByteArray("a\0b", 3), QByteArray("\0", 1),
                                                      "plain", QByteArray("\0\0", 2)}))
            .toList();
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_EQ(xml.size(), 4);
    EXPECT_FALSE(xml[0].isValid());
    EXPECT_FALSE(xml[1].isValid());
    EXPECT_EQ(xml[2], QStringLiteral("plain"));
    EXPECT_FALSE(xml[3].isValid());
    EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("3 string(s) holding a NUL"))) << log.toStdString();

    const QVariantMap binary =
        HVXPropertyListValue(HVXBinaryPropertyListWithNulString("k")).toMap();
    ASSERT_TRUE(binary.contains(QStringLiteral("k")));
    EXPECT_FALSE(binary.value(QStringLiteral("k")).isValid());
}

TEST(HVXPropertyList, KeysWithNulCharactersDoNotStopTheRead) {
    const QByteArray xml(
        "<plist version=\"1.0\"><dict><key>k\0z</key><string>v</string></dict></plist>", 74);
    const QVariantMap map = HVXPropertyListValue(xml).toMap();
    ASSERT_EQ(map.size(), 1);
    EXPECT_EQ(map.first(), QStringLiteral("v"));
}
