/*
 * Checks that XML and binary property lists turn into the same QVariant values, and that malformed
 * or oversized ones are refused within fixed bounds. Small lists are built by hand or with
 * HVXBinaryPropertyListWriter and passed to HVXPropertyListValue, whose result, log output or
 * refusal text is compared with what each table row expects. Binary lists also go through
 * HVXBinaryPropertyListShapeOf, whose verdict must agree with the reader, and the largest XML ones
 * through HVXReadXMLPropertyList, which reports the values and bytes it counted.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

#include "platform/foundation/HVXPropertyList.h"
#include "platform/foundation/HVXPropertyListNodes.h"
#include "platform/foundation/HVXXMLPropertyList.h"
#include "tests/support/HVXHostilePropertyLists.h"

TEST(HVXPropertyList, StringsHoldingANulReadAsNoValueWithOneLogLine) {
    testing::internal::CaptureStderr();
    // The lengths are given explicitly because a QByteArray made from a bare literal would end at
    // the first NUL.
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
    // Three strings are dropped but reported together, so a list full of them cannot flood the
    // log.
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
    // Swaps the dictionary's two references. It follows the eight-byte header, so its marker is
    // byte 8, its key reference byte 9 and its value reference byte 10; the string with the NUL
    // becomes the key.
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
        // Losing its only entry still leaves a valid, empty map, as the binary row shows, not an
        // invalid value.
        EXPECT_EQ(value.typeId(), QMetaType::QVariantMap);
        EXPECT_EQ(value.toMap().keys(), row.keys);
        EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
        // The U+FFFF row is counted under this same wording, although that key holds no NUL.
        EXPECT_TRUE(log.contains(QStringLiteral("1 string(s) or key(s) holding a NUL")))
            << log.toStdString();
    }
}

TEST(HVXPropertyList, NulReferencesInCommentsAndCDATAAreTextNotNuls) {
    const QByteArray xml(
        "<plist><array><!-- &#0; --><string><![CDATA[&#0;]]></string>"
        "<string>a&amp;#0;</string></array></plist>");
    // Each text is decoded once: CDATA keeps its characters as they are, and the ampersand that
    // &amp; yields does not start a new reference with the "#0;" after it.
    EXPECT_EQ(HVXPropertyListValue(xml).toList(),
              (QVariantList{QStringLiteral("&#0;"), QStringLiteral("a&#0;")}));
}

TEST(HVXPropertyList, BinaryListsThatWouldOverflowTheStackOrMemoryAreRefused) {
    using Shape = HVXPropertyListShape;
    const auto nested = [](int depth) {
        HVXBinaryPropertyListWriter writer;
        // Each array refers to the object added right after it, and the empty one below ends the
        // chain. A depth of 3 gives array 0 holding 1, 1 holding 2, and 2 empty.
        for (int level = 1; level < depth; ++level) writer.array({writer.nextIndex() + 1});
        writer.array({});
        return writer.list(0);
    };
    // An array whose every item is the same string.
    const auto repeating = [](int references, int shared) {
        HVXBinaryPropertyListWriter writer;
        // Refers again and again to object 1, the string added next, which the list stores only
        // once. Written out at each reference, 300 of them come to 30 MB but 100,000 to 10 GB.
        writer.array(QList<quint32>(references, 1));
        writer.string(QByteArray(shared, 'x'));
        return writer.list(0);
    };
    // Objects are added before whatever refers to them, so the root comes last and its index has
    // to be passed to list(). The dictionary and the name are each used twice, which must not be
    // mistaken for a cycle.
    HVXBinaryPropertyListWriter sharing;
    const quint32 name = sharing.string("Set");
    const quint32 entry = sharing.dictionary({{sharing.string("Name"), name}});
    const quint32 shared =
        sharing.array({entry, entry, name, sharing.integer(7), sharing.boolean(true)});
    HVXBinaryPropertyListWriter selfHolding;
    // The first object has index 0, so this array is its own item.
    selfHolding.array({0});
    HVXBinaryPropertyListWriter looping;
    // Array 0 refers to 1 and array 1 back to 0.
    looping.array({looping.nextIndex() + 1});
    looping.array({looping.nextIndex() - 1});
    HVXBinaryPropertyListWriter dangling;
    // The list has a single object, so index 5 points at nothing.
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
        // Ties the reader to the shape check: a list yields a value exactly when its shape is
        // Readable.
        EXPECT_EQ(HVXPropertyListValue(row.list).isValid(), row.shape == Shape::Readable);
    }
    EXPECT_EQ(HVXPropertyListValue(sharing.list(shared)).toList().first().toMap(),
              (QVariantMap{{QStringLiteral("Name"), QStringLiteral("Set")}}));
}

// Each list read as XML and as the binary list the list library writes of its own XML reading.
TEST(HVXPropertyList, XMLListsReadAsTheirBinaryForms) {
    const auto binaryOf = [](const QByteArray& xml) {
        plist_t root = nullptr;
        plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
        char* bytes = nullptr;
        uint32_t length = 0;
        // If the library cannot parse the XML, bytes stays null and length 0, and the empty result
        // trips the caller's assertion.
        if (root) plist_to_bin(root, &bytes, &length);
        // Copies the buffer, which belongs to the caller and is freed right after.
        const QByteArray binary(bytes, qsizetype(length));
        std::free(bytes);
        plist_free(root);
        return binary;
    };
    // Edge cases where two readers could easily differ: a repeated key, integers at the signed and
    // unsigned 64-bit limits, hexadecimal, trailing letters, empty elements, and CDATA or comments
    // inside strings. The test demands agreement and does not spell out what each one reads as.
    const char* const values[] = {
        "<dict><key>name</key><string>Night &amp; Day &#x263A; &lt;b&gt;</string>"
        "<key>n</key><integer>-12</integer><key>n</key><integer>13</integer><key>e</key><dict/>"
        "</dict>",
        "<array><integer> 42 </integer><integer>0x1F</integer><integer>9223372036854775807"
        "</integer><integer>18446744073709551615</integer><integer>-9223372036854775808</integer>"
        "<integer>12abc</integer><integer></integer><integer/></array>",
        "<array><real>1.5e3</real><real>-0.25</real><real> +7</real><real>2.5x</real><real/>"
        "</array>",
        "<array><date>2001-01-02T03:04:05Z</date><date>1999-12-31T23:59:59Z</date><date/></array>",
        "<array><data>aGVs\n\tbG8=</data><data></data><string/><string>  </string><true/><false/>"
        "</array>",
        "<array><string>a<![CDATA[<b>]]>c<!-- x --></string><string>a\nb</string>"
        "<string a='1'>attributes</string><array><array/></array></array>",
        "<dict><key>lone key</key></dict>",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
            "\"-//Apple//DTD PLIST 1.0//EN\" \"PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">" +
            QByteArray(value) + "</plist>\n";
        const QByteArray binary = binaryOf(xml);
        ASSERT_FALSE(binary.isEmpty());
        const QVariant fromXML = HVXPropertyListValue(xml);
        // Needed beside the comparison, since two invalid values would also compare equal.
        EXPECT_TRUE(fromXML.isValid());
        EXPECT_EQ(fromXML, HVXPropertyListValue(binary));
    }
    // The value is also read without the XML declaration, the document type or a plist element
    // around it.
    const QVariant alone = HVXPropertyListValue("<array><true/></array>");
    EXPECT_EQ(alone, QVariantList{true});
}

// Values deeper than 64 levels read as invalid; elements nested deeper than 1000, however the
// text hides them, and text no XML reader takes are refused saying why.
TEST(HVXPropertyList, XMLListsAreReadWithoutRecursionAndRefusedSayingWhy) {
    // The plist element counts as one level, so nested(1000) holds 999 arrays. An item placed
    // inside goes one level deeper: nested(999, ...) puts it at level 1,000, the deepest allowed.
    const auto nested = [](int depth, const QByteArray& inside = {}) {
        return "<plist>" + QByteArray("<array>").repeated(depth - 1) + inside +
               QByteArray("</array>").repeated(depth - 1) + "</plist>";
    };
    // Used only inside an entity declaration, where the refusal must name the declaration itself
    // and not the depth its expansion would reach.
    const QByteArray deep = QByteArray("<array>").repeated(200000);
    const struct {
        const char* label;
        QByteArray list;
        // A fragment the message must contain; empty means the list is read. Positions count from
        // 1: 32 characters precede the unknown element in its row (7 + 7 + 8 + 1 + 9), hence
        // column 33.
        QString refusal;
    } rows[] = {
        {"1,000 levels", nested(1000), {}},
        {"1,001 levels", nested(1001), "nests its values too deeply"},
        {"200,000 levels", nested(200000), "nests its values too deeply"},
        {"levels left open", "<plist>" + QByteArray("<array>").repeated(5000),
         "nests its values too deeply"},
        {"comments and sections open none",
         nested(999, QByteArray("<true/><!-- <a> --><?pi <b>?><string><![CDATA[<c>]]></string>")
                         .repeated(2000)),
         {}},
        {"a '>' in an attribute value", nested(999, "<string a='>'>x</string>"), {}},
        {"elements hidden in a declared entity",
         "<!DOCTYPE plist [<!ENTITY e \"" + deep + "\">]><plist>&e;</plist>",
         "an entity declaration (line 1"},
        {"an undeclared entity",
         "<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><string>&e;</string></plist>",
         "an undeclared entity"},
        {"unknown elements", "<plist><array><string>a</string><b/></array></plist>",
         "an element no property list holds (line 1, column 33)"},
        {"text between values", "<plist><array>x<true/></array></plist>", "text outside a value"},
        {"a value without its key", "<plist><dict><true/></dict></plist>",
         "a dictionary's value without its key"},
        {"an element inside a string", "<plist><string>a<true/></string></plist>",
         "an element no property list holds"},
        {"no value", "<plist></plist>", "does not read: it holds no value."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QString refusal;
        const QVariant value = HVXPropertyListValue(row.list, &refusal);
        EXPECT_EQ(value.isValid(), row.refusal.isEmpty());
        if (row.refusal.isEmpty()) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("The property list ")))
                << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(row.refusal)) << refusal.toStdString();
        }
    }

    for (const HVXDeepXMLPropertyList& deepList : HVXDeepXMLPropertyLists()) {
        SCOPED_TRACE(deepList.label);
        QString refusal;
        EXPECT_FALSE(HVXPropertyListValue(deepList.list, &refusal).isValid());
        EXPECT_TRUE(refusal.startsWith(deepList.reason)) << refusal.toStdString();
    }

    // The value 64 levels down is kept, those below it read as invalid.
    QVariant value = HVXPropertyListValue(nested(67, "<string>x</string>"));
    // The list has 66 arrays around a string. After 64 steps value is the 65th array, which is
    // kept, while the 66th inside it reads as invalid. An array emptied too early yields an
    // invalid item and fails the assertion.
    for (int level = 0; level < 64; ++level) {
        ASSERT_EQ(value.typeId(), QMetaType::QVariantList) << level;
        value = value.toList().value(0);
    }
    EXPECT_EQ(value, QVariantList{QVariant()});
}

// Flat lists of 64 MB, as a drop from any program may bring: each is read within the bounds on
// its values and on their memory (counted as they are built), or refused at the first value past
// them.
TEST(HVXPropertyList, LargeFlatXMLListsAreReadWithinTheirBoundsOrRefusedAtThem) {
    // At 7 bytes a flag this makes over 9 million values, far past the bound. At 4,017 bytes a
    // string it makes fewer than 17,000, so only the memory bound is put to the test.
    constexpr qsizetype kSize = 64 << 20;
    const struct {
        const char* label;
        QByteArray value;
        bool refused;
    } rows[] = {
        {"flags", "<true/>", true},
        {"strings of 4,000 characters", "<string>" + QByteArray(4000, 'x') + "</string>", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const auto [list, count] = HVXFlatXMLPropertyList(kSize, row.value);
        const HVXXMLPropertyListReading reading = HVXReadXMLPropertyList(list);
        // Holds for the refused list too: the count of bytes must not pass the bound before
        // reading stops.
        EXPECT_LE(reading.bytes, HVXXMLPropertyListMostBytes);
        if (row.refused) {
            EXPECT_EQ(reading.shape, HVXPropertyListShape::TooLarge);
            EXPECT_EQ(reading.problem, "it holds more than 1 million values");
            // Exactly one past the bound shows that the rest of the list was not built first.
            EXPECT_EQ(reading.values, HVXXMLPropertyListMostValues + 1) << "stopped at the bound";
        } else {
            EXPECT_EQ(reading.shape, HVXPropertyListShape::Readable);
            EXPECT_EQ(reading.value.toList().size(), count);
            EXPECT_EQ(reading.values, count + 1) << "its items and the array";
        }
    }
}
