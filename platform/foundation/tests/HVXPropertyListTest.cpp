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

TEST(HVXPropertyList, KeysHoldingANulLeaveTheirEntriesOutAndTheRestIsRead) {
    const auto xmlDictionary = [](const QByteArray& key) {
        return "<plist version=\"1.0\"><dict><key>" + key +
               "</key><string>left out</string><key>kept</key><string>v</string></dict></plist>";
    };
    // A binary dictionary whose key is the UTF-16 string "a\0b" and whose value is "k".
    QByteArray binaryKey = HVXBinaryPropertyListWithNulString("k");
    binaryKey[9] = 2;
    binaryKey[10] = 1;
    const struct {
        const char* label;
        QByteArray list;
        QStringList keys;
    } rows[] = {
        {"XML key holding a NUL byte", xmlDictionary(QByteArray("k\0z", 3)), {"kept"}},
        {"XML key holding a NUL reference", xmlDictionary("k&#0;z"), {"kept"}},
        {"XML key holding a hexadecimal NUL reference", xmlDictionary("&#x000;"), {"kept"}},
        {"XML key holding U+FFFF", xmlDictionary("k&#xFFFF;"), {"kept"}},
        {"binary key holding a NUL", binaryKey, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        testing::internal::CaptureStderr();
        const QVariant value = HVXPropertyListValue(row.list);
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(value.typeId(), QMetaType::QVariantMap);
        EXPECT_EQ(value.toMap().keys(), row.keys);
        EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("1 string(s) or key(s) holding a NUL")))
            << log.toStdString();
    }
}

TEST(HVXPropertyList, NulReferencesInCommentsAndCDATAAreTextNotNuls) {
    const QByteArray xml(
        "<plist><array><!-- &#0; --><string><![CDATA[&#0;]]></string>"
        "<string>a&amp;#0;</string></array></plist>");
    EXPECT_EQ(HVXPropertyListValue(xml).toList(),
              (QVariantList{QStringLiteral("&#0;"), QStringLiteral("a&#0;")}));
}
