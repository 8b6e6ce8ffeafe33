#include <gtest/gtest.h>

#include "platform/foundation/HVXPropertyList.h"
#include "platform/foundation/HVXPropertyListNodes.h"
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

TEST(HVXPropertyList, BinaryListsThatWouldOverflowTheStackOrMemoryAreRefused) {
    using Shape = HVXPropertyListShape;
    const auto nested = [](int depth) {
        HVXBinaryPropertyListWriter writer;
        for (int level = 1; level < depth; ++level) writer.array({writer.nextIndex() + 1});
        writer.array({});
        return writer.list(0);
    };
    // An array whose every item is the same string.
    const auto repeating = [](int references, int shared) {
        HVXBinaryPropertyListWriter writer;
        writer.array(QList<quint32>(references, 1));
        writer.string(QByteArray(shared, 'x'));
        return writer.list(0);
    };
    HVXBinaryPropertyListWriter sharing;
    const quint32 name = sharing.string("Set");
    const quint32 entry = sharing.dictionary({{sharing.string("Name"), name}});
    const quint32 shared =
        sharing.array({entry, entry, name, sharing.integer(7), sharing.boolean(true)});
    HVXBinaryPropertyListWriter selfHolding;
    selfHolding.array({0});
    HVXBinaryPropertyListWriter looping;
    looping.array({looping.nextIndex() + 1});
    looping.array({looping.nextIndex() - 1});
    HVXBinaryPropertyListWriter dangling;
    dangling.array({5});
    const struct {
        const char* label;
        QByteArray list;
        Shape shape;
    } rows[] = {
        {"equal values shared, as writers do", sharing.list(shared), Shape::Readable},
        {"arrays nested 1,000 deep", nested(1000), Shape::Readable},
        {"arrays nested 1,001 deep", nested(1001), Shape::TooDeep},
        {"arrays nested 100,000 deep", nested(100000), Shape::TooDeep},
        {"an array holding itself", selfHolding.list(0), Shape::Broken},
        {"two arrays holding each other", looping.list(0), Shape::Broken},
        {"a reference past the objects", dangling.list(0), Shape::Broken},
        {"a string of 100 KB referred to 300 times", repeating(300, 100000), Shape::Readable},
        {"a string of 100 KB referred to 100,000 times", repeating(100000, 100000),
         Shape::TooLarge},
        {"a trailer cut short", sharing.list(shared).chopped(1), Shape::Broken},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(HVXBinaryPropertyListShapeOf(row.list), row.shape);
        EXPECT_EQ(HVXPropertyListValue(row.list).isValid(), row.shape == Shape::Readable);
    }
    EXPECT_EQ(HVXPropertyListValue(sharing.list(shared)).toList().first().toMap(),
              (QVariantMap{{QStringLiteral("Name"), QStringLiteral("Set")}}));
}

TEST(HVXPropertyList, XMLListsNestedTooDeepAreRefusedBeforeTheLibraryBuildsThem) {
    using Shape = HVXPropertyListShape;
    const auto nested = [](int depth, const QByteArray& inside = {}) {
        return "<plist>" + QByteArray("<array>").repeated(depth - 1) + inside +
               QByteArray("</array>").repeated(depth - 1) + "</plist>";
    };
    const struct {
        const char* label;
        QByteArray list;
        Shape shape;
    } rows[] = {
        {"1,000 levels", nested(1000), Shape::Readable},
        {"1,001 levels", nested(1001), Shape::TooDeep},
        {"200,000 levels", nested(200000), Shape::TooDeep},
        {"levels left open", "<plist>" + QByteArray("<array>").repeated(5000), Shape::TooDeep},
        {"empty elements, comments and sections open none",
         nested(999, QByteArray("<true/><!-- <a> --><?pi <b>?><string><![CDATA[<c>]]></string>")
                         .repeated(2000)),
         Shape::Readable},
        {"a '>' in an attribute value", nested(999, "<string a='>'>x</string>"), Shape::Readable},
        {"end tags without starts close no level",
         QByteArray("</array>").repeated(10) + nested(1001), Shape::TooDeep},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(HVXXMLPropertyListShapeOf(row.list), row.shape);
    }
    QString refusal;
    EXPECT_FALSE(HVXPropertyListValue(nested(200000), &refusal).isValid());
    EXPECT_EQ(refusal, QStringLiteral("The property list nests its values too deeply to be read."));
    EXPECT_TRUE(HVXPropertyListValue(nested(3)).isValid());
}
