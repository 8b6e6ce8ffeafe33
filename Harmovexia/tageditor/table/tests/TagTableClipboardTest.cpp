/*
 * Checks the way of a cell value to the clipboard and back: what is written for each kind of
 * value, what is read from offered data, and which values a paste would give its target
 * properties. Reading yields a content with an image, a text, both or neither.
 * TagTablePastedValues turns that content into one value for each target, or into nothing at all
 * if a single target cannot take it. The tests are tables of named cases, whose name is traced so
 * that a failure tells which case it belongs to.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Harmovexia/tageditor/table/TableNumberFormatters.h"
#include "Harmovexia/tageditor/table/TagTableClipboard.h"
#include "Harmovexia/tageditor/table/TagTablePaste.h"
#include "TagTableImageTestSupport.h"

namespace {

using PropertyID = TagEditingPropertyID;

QImage smallImage() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// The mime data is a local that is gone when this returns, so the cases work with a content that
// has to stand on its own.
TagTableClipboardContent contentOf(std::initializer_list<std::pair<QString, QByteArray>> types) {
    QMimeData mimeData;
    for (const auto& [type, data] : types) mimeData.setData(type, data);
    return TagTableClipboard::readContent(&mimeData);
}

// One unsuitable target refuses the whole paste. 11 is accepted for Bpm alone but not for Energy
// and Bpm together, so Energy is what turns it down, while 8 suits both. For Bpm the cases place
// the upper limit between 250 and 251 and refuse signs, fractions, exponents and trailing letters,
// though blanks around the number are ignored.
TEST(TagTablePasteTest, DecidesTheValueOfEveryTargetOrRefuses) {
    const NumberFormatter formatter;
    const QImage image = smallImage();
    using Values = QList<TagTablePastedValue>;
    const auto number = [](qint64 n) { return TagEditingValue::number(n); };
    const auto text = [](const char* t) { return TagEditingValue::text(QString::fromUtf8(t)); };
    const struct {
        const char* name;
        QList<PropertyID> targets;
        TagTableClipboardContent content;
        // No value means that the paste is refused, which differs from an empty list.
        std::optional<Values> values;
    } cases[] = {
        {"8 into Energy and Bpm",
         {PropertyID::Energy, PropertyID::Bpm},
         {{}, "8"},
         Values{{PropertyID::Energy, number(8)}, {PropertyID::Bpm, number(8)}}},
        {"11 into Energy and Bpm", {PropertyID::Energy, PropertyID::Bpm}, {{}, "11"}, {}},
        {"11 into Bpm", {PropertyID::Bpm}, {{}, "11"}, Values{{PropertyID::Bpm, number(11)}}},
        {"250 into Bpm", {PropertyID::Bpm}, {{}, "250"}, Values{{PropertyID::Bpm, number(250)}}},
        {"12.5 into Bpm", {PropertyID::Bpm}, {{}, "12.5"}, {}},
        {"Arabic-Indic 3 into Bpm", {PropertyID::Bpm}, {{}, "\u0663"}, {}},
        {"251 into Bpm", {PropertyID::Bpm}, {{}, "251"}, {}},
        {"-1 into Bpm", {PropertyID::Bpm}, {{}, "-1"}, {}},
        {"1e3 into Bpm", {PropertyID::Bpm}, {{}, "1e3"}, {}},
        {"12abc into Bpm", {PropertyID::Bpm}, {{}, "12abc"}, {}},
        {"blank 12 into Bpm",
         {PropertyID::Bpm},
         {{}, " 12 "},
         Values{{PropertyID::Bpm, number(12)}}},
        {"number text into Title and Bpm",
         {PropertyID::Title, PropertyID::Bpm},
         {{}, "96"},
         Values{{PropertyID::Title, text("96")}, {PropertyID::Bpm, number(96)}}},
        {"image into Artwork",
         {PropertyID::Artwork},
         {image, "x"},
         Values{{PropertyID::Artwork, TagEditingValue::image(image)}}},
        {"image into Artwork and Title",
         {PropertyID::Artwork, PropertyID::Title},
         {image, "x"},
         {}},
        {"image into Title", {PropertyID::Title}, {image, "x"}, {}},
        {"text into Title and Artwork", {PropertyID::Title, PropertyID::Artwork}, {{}, "x"}, {}},
        {"nothing into Title", {PropertyID::Title}, {}, {}},
        {"text into AdditionalComments", {PropertyID::AdditionalComments}, {{}, "x"}, {}},
        {"1 into HasID3v1",
         {PropertyID::HasID3v1},
         {{}, "1"},
         Values{{PropertyID::HasID3v1, TagEditingValue::boolean(true)}}},
        {"0 into HasID3v1",
         {PropertyID::HasID3v1},
         {{}, " 0 "},
         Values{{PropertyID::HasID3v1, TagEditingValue::boolean(false)}}},
        {"yes into HasID3v1", {PropertyID::HasID3v1}, {{}, "yes"}, {}},
        {"text into HasSerato",
         {PropertyID::HasSerato},
         {{}, "x"},
         Values{{PropertyID::HasSerato, text("x")}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto values = TagTablePastedValues(row.targets, row.content, formatter);
        // Asserted rather than expected, because the code below reads both optionals and then
        // indexes both lists; a mismatch has to end the test here.
        ASSERT_EQ(values.has_value(), row.values.has_value());
        if (!values) continue;
        ASSERT_EQ(values->size(), row.values->size());
        for (qsizetype i = 0; i < values->size(); ++i) {
            // Values come in the order of the targets, so they are compared by position. The same
            // text can differ in type by target: "96" stays text for Title and becomes the number
            // 96 for Bpm.
            EXPECT_EQ((*values)[i].propertyID, (*row.values)[i].propertyID);
            EXPECT_TRUE((*values)[i].value == (*row.values)[i].value);
        }
    }
}

// A value with no clipboard form, such as comments or nothing, makes writeValue return false and
// must leave the user's clipboard as it was.
TEST(TagTableClipboardTest, WritesOneCellValue) {
    const NumberFormatter formatter;
    QClipboard& clipboard = *QGuiApplication::clipboard();
    const struct {
        const char* name;
        TagEditingValue value;
        std::optional<QString> text;
    } cases[] = {
        {"text", TagEditingValue::text(QStringLiteral("Remix")), QStringLiteral("Remix")},
        {"number", TagEditingValue::number(128), QStringLiteral("128")},
        {"boolean", TagEditingValue::boolean(true), QStringLiteral("1")},
        {"comments", TagEditingValue::comments({}), std::nullopt},
        {"nothing", TagEditingValue(), std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Set anew for each case, so that an untouched clipboard can be told from one that was
        // written or emptied.
        clipboard.setText(QStringLiteral("before"));
        EXPECT_EQ(TagTableClipboard::writeValue(row.value, formatter, clipboard),
                  row.text.has_value());
        EXPECT_EQ(clipboard.text(), row.text.value_or(QStringLiteral("before")));
    }

    ASSERT_TRUE(
        TagTableClipboard::writeValue(TagEditingValue::image(smallImage()), formatter, clipboard));
    // The clipboard owns this object, so it is read before anything else is put on the clipboard.
    const QMimeData* written = clipboard.mimeData();
    EXPECT_TRUE(written->hasFormat(QStringLiteral("image/tiff")));
    EXPECT_TRUE(written->hasFormat(QStringLiteral("image/png")));
    EXPECT_FALSE(written->hasText());
    // Reading back what was just written shows that a copied image can be pasted again, and that
    // it brings no text along.
    const TagTableClipboardContent content = TagTableClipboard::readContent(written);
    EXPECT_EQ(content.image.size(), QSize(4, 3));
    EXPECT_FALSE(content.text);
}

// Image data is judged by its bytes and not by its type name: PNG bytes offered as image/jpeg are
// still read. Data that fails to decode gives a null image and no error.
TEST(TagTableClipboardTest, ReadsOnlyDecodableImagesAndPlainText) {
    const QByteArray png = pngBytes(smallImage());
    // The contents are read while this table is built, before the loop runs. The image field only
    // says whether an image is expected. In the 30000 x 30000 case the header checksum matches the
    // claimed size, so the size itself is what counts: 900 million pixels would take about 3.6 GB
    // at four bytes each.
    const struct {
        const char* name;
        TagTableClipboardContent content;
        bool image;
        std::optional<QString> text;
    } cases[] = {
        {"png", contentOf({{"image/png", png}}), true, {}},
        {"jpeg named by another type", contentOf({{"image/jpeg", png}}), true, {}},
        {"truncated png", contentOf({{"image/png", png.left(png.size() / 2)}}), false, {}},
        {"zero bytes", contentOf({{"image/png", {}}}), false, {}},
        {"30000 x 30000 pixels", contentOf({{"image/png", pngClaiming(30000, 30000)}}), false, {}},
        {"html only", contentOf({{"text/html", "<b>x</b>"}}), false, {}},
        {"file list only", contentOf({{"text/uri-list", "file:///tmp/a.mp3\r\n"}}), false, {}},
        {"text", contentOf({{"text/plain", "Title"}}), false, QStringLiteral("Title")},
        {"empty", TagTableClipboard::readContent(nullptr), false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(!row.content.image.isNull(), row.image);
        EXPECT_EQ(row.content.text, row.text);
    }
}

}  // namespace
