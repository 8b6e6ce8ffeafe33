/*
 * Pins down the rules of TagEditingValue, of the wrapper that holds a current and an original
 * value, and of the property names. Values are built directly, so no audio file is needed. The
 * wrapper tests go through wrapperOf, which starts both values out equal.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <vector>

#include "Harmovexia/tageditor/TagEditingFile.h"

namespace {

using PropertyID = TagEditingFile::PropertyID;
using Wrapper = TagEditingFile::RevertableWrapper;

// The value is passed twice, as current and as original. The property is fixed at Title because
// the tests compare values, not properties.
std::shared_ptr<Wrapper> wrapperOf(const TagEditingValue& value,
                                   Wrapper::ChangeObserver observer = {}) {
    return std::make_shared<Wrapper>(value, value, false, PropertyID::Title, std::move(observer));
}

TEST(TagEditingValues, WholeNumberReadingOfEveryKind) {
    // Text is read as blanks, an optional sign, then digits up to the first other character: "
    // +42 bpm" gives 42. Text without a leading number gives 0, and forty nines stop at the
    // largest qint64 instead of wrapping. Kinds other than number and text read as 0, even boolean
    // true.
    const struct {
        const char* what;
        TagEditingValue value;
        qint64 reading;
    } rows[] = {
        {"number", TagEditingValue::number(-7), -7},
        {"text", TagEditingValue::text(QStringLiteral("128")), 128},
        {"leading blanks and sign", TagEditingValue::text(QStringLiteral("  +42 bpm")), 42},
        {"negative text", TagEditingValue::text(QStringLiteral("-3")), -3},
        {"no leading number", TagEditingValue::text(QStringLiteral("x12")), 0},
        {"sign alone", TagEditingValue::text(QStringLiteral("-")), 0},
        {"endless digits", TagEditingValue::text(QString(40, u'9')),
         std::numeric_limits<qint64>::max()},
        {"boolean is not a number", TagEditingValue::boolean(true), 0},
        {"image", TagEditingValue::image(QImage(2, 2, QImage::Format_RGB32)), 0},
        {"nothing", TagEditingValue(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.value.wholeNumberReading(), row.reading);
    }
}

TEST(TagEditingValues, KindsStayApart) {
    const TagEditingValue flag = TagEditingValue::boolean(true);
    const TagEditingValue one = TagEditingValue::number(1);
    EXPECT_FALSE(flag == one);
    // Asking for a kind the value does not hold gives a null pointer, so callers must check before
    // dereferencing.
    EXPECT_EQ(flag.number(), nullptr);
    EXPECT_EQ(one.boolean(), nullptr);
    EXPECT_EQ(TagEditingValue::image(QImage()).image(), nullptr) << "a null image is no image";
    // A null string becomes nothing, while an empty but non-null string stays a text, as the next
    // check shows.
    EXPECT_TRUE(TagEditingValue::textOrNothing(QString()).isNothing());
    EXPECT_EQ(*TagEditingValue::textOrNothing(QStringLiteral("")).text(), QString(""));
    HVXTagComment comment;
    comment.setComment(QStringLiteral("a"));
    EXPECT_TRUE(TagEditingValue::comments({comment}) == TagEditingValue::comments({comment}));
    EXPECT_FALSE(TagEditingValue::comments({comment}) == TagEditingValue::comments({}));
}

TEST(TagEditingValues, AssigningTheValueHeldStillCountsAsAChange) {
    int observed = 0;
    const auto wrapper =
        wrapperOf(TagEditingValue::text(QStringLiteral("same")), [&] { ++observed; });
    QSignalSpy changed(wrapper.get(), &Wrapper::hasChangedChanged);
    wrapper->setValue(TagEditingValue::text(QStringLiteral("same")));
    EXPECT_TRUE(wrapper->hasChanged());
    EXPECT_EQ(observed, 1);
    wrapper->setValue(TagEditingValue::text(QStringLiteral("other")));
    EXPECT_EQ(observed, 2);
    // Two assignments ran the observer twice, but the signal came once, because hasChanged went
    // from false to true only on the first.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(*wrapper->originalValue().text(), QStringLiteral("same"));
}

TEST(TagEditingValues, SortingPutsNothingFirstAndFoldsCase) {
    std::vector<std::shared_ptr<Wrapper>> wrappers = {
        wrapperOf(TagEditingValue::text(QStringLiteral("b"))), wrapperOf({}),
        wrapperOf(TagEditingValue::text(QStringLiteral("a")))};
    // compare gives a negative, zero or positive result, so "< 0" turns it into the strict
    // ordering std::sort requires.
    std::sort(wrappers.begin(), wrappers.end(),
              [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    EXPECT_TRUE(wrappers[0]->value().isNothing());
    EXPECT_EQ(*wrappers[1]->value().text(), QStringLiteral("a"));
    EXPECT_TRUE(wrappers[0]->compare(*wrapperOf({})) == 0);

    const auto abc = wrapperOf(TagEditingValue::text(QStringLiteral("abc")));
    const auto ABD = wrapperOf(TagEditingValue::text(QStringLiteral("ABD")));
    // With case folded, "abc" and "ABD" first differ at c and d, so abc comes first. The
    // case-sensitive compare below already decides at 'a' (97) against 'A' (65) and gives the
    // opposite order.
    EXPECT_TRUE(abc->caseInsensitiveCompare(*ABD) < 0);
    EXPECT_TRUE(abc->compare(*ABD) > 0) << "case-sensitive: lower case sorts after";
    // Numbers compare by value; as text, "10" would come before "2".
    EXPECT_TRUE(
        wrapperOf(TagEditingValue::number(2))->compare(*wrapperOf(TagEditingValue::number(10))) <
        0);
    EXPECT_TRUE(wrapperOf({})->caseInsensitiveCompare(*abc) < 0);
}

TEST(TagEditingValues, PropertyIDsByRawValue) {
    // Raw values match by exact case, so the form made by lowercasingFirstLetter cannot be passed
    // back to fromRawValue.
    EXPECT_FALSE(PropertyID::fromRawValue(QStringLiteral("title")));
    EXPECT_EQ(PropertyID::fromRawValue(QStringLiteral("Title")), PropertyID::Title);
    EXPECT_EQ(PropertyID::fromRawValue(QStringLiteral("HasTraktor")), PropertyID::HasTraktor);
    EXPECT_EQ(PropertyID(PropertyID::PrimaryComment).lowercasingFirstLetter(),
              QStringLiteral("primaryComment"));
    EXPECT_EQ(PropertyID(PropertyID::HasID3v1).lowercasingFirstLetter(),
              QStringLiteral("hasID3v1"));
    const QList<PropertyID> all = PropertyID::allProperties();
    // The size is asserted first because the fixed indexes below, up to 14, would be out of range
    // in a shorter list.
    ASSERT_EQ(all.size(), 15);
    EXPECT_EQ(all[0], PropertyID::Artist);
    EXPECT_EQ(all[2], PropertyID::Title);
    EXPECT_EQ(all[14], PropertyID::HasTraktor);
    for (PropertyID id : all) {
        SCOPED_TRACE(id.rawValue().toStdString());
        EXPECT_EQ(PropertyID::fromRawValue(id.rawValue()), id);
    }
}

}  // namespace
