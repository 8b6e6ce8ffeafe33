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
    EXPECT_TRUE(log.contains(QStringLiteral("3 string(s) or key(s) holding a NUL")))
        << log.toStdString();

    const QVariantMap binary =
        HVXPropertyListValue(HVXBinaryPropertyListWithNulString("k")).toMap();
    ASSERT_TRUE(binary.contains(QStringLiteral("k")));
    EXPECT_FALSE(binary.value(QStringLiteral("k")).isValid());
}

TEST(HVXPropertyList, KeysHoldingANulLeaveTheirEntriesOut) {
    const QByteArray xml(
        "<plist version=\"1.0\"><dict><key>k\0z</key><string>v</string></dict></plist>", 74);
    const QVariantMap map = HVXPropertyListValue(xml).toMap();
    ASSERT_EQ(map.size(), 1) << "the XML reader ends the key at its NUL";
    EXPECT_EQ(map.first(), QStringLiteral("v"));

    // A binary dictionary whose key is the UTF-16 string "a\0b" and whose value is "k".
    QByteArray binary = HVXBinaryPropertyListWithNulString("k");
    binary[9] = 2;
    binary[10] = 1;
    testing::internal::CaptureStderr();
    const QVariant value = HVXPropertyListValue(binary);
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(value.typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(value.toMap().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("1 string(s) or key(s) holding a NUL")))
        << log.toStdString();
}
