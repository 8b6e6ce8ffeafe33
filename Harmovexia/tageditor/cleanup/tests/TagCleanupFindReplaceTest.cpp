/*
 * Checks the processors that search the text values of rows and write back a changed text: literal
 * replacing, trimming and removing extra spaces. Most tests build rows, run a processor through
 * the event loop with runToCompletion, and compare three things: the text, the count of changed
 * values and the changed mark. One test steps in between finding and writing through a hook of
 * ReplaceOperation, and another calls the replacing of a single match directly, without a run.
 */
#include <gtest/gtest.h>

#include "Harmovexia/tageditor/cleanup/TagCleanupFindOperation.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupFindReplaceProcessor.h"
#include "Harmovexia/tageditor/cleanup/TagCleanupReplaceOperation.h"
#include "TagCleanupTestSupport.h"

namespace {

struct ReplaceCase {
    QString search;
    QString replacement;
    QString value;
    QString expected;
};

// Runs one replacement per case on a fresh row, so no case sees the edits of another. The expected
// count and mark follow from comparing the expected text with the value, which means a case whose
// two texts are equal also asserts that nothing was marked as changed.
void expectReplaced(const std::vector<ReplaceCase>& cases) {
    for (const ReplaceCase& row : cases) {
        SCOPED_TRACE(row.search.toStdString() + " -> " + row.replacement.toStdString() + " in " +
                     row.value.toStdString());
        const auto file = rowWithTitle(row.value);
        const auto count = runToCompletion(std::make_shared<FindReplaceProcessor>(
            row.search, row.replacement, TagCleanupFiles{file}, kTextProperties));
        // The count is empty when the run hit its time limit; stopping here keeps the dereference
        // below from reading an empty optional.
        ASSERT_TRUE(count);
        const bool changed = row.expected != row.value;
        EXPECT_EQ(textOf(file, PropertyID::Title), row.expected);
        EXPECT_EQ(*count, changed ? 1 : 0);
        EXPECT_EQ(file->title()->hasChanged(), changed);
    }
}

}  // namespace

TEST(TagCleanupFindReplaceTest, ReplacesLiterallyIgnoringCase) {
    // A high surrogate without its partner. Searching for it must find nothing, even in a value
    // that holds the same lone unit, so half a character is not replaced.
    const QString lone = QString(QChar(0xD83D));
    // Search and replacement are both plain text: "." matches only a dot, and "$1" or "\1" is
    // inserted as typed. Matches may lie inside words, so "The Theme" becomes "a ame". Ignoring
    // case compares letter by letter, which is why "straße" does not find "STRASSE". "abc" does
    // find "ABC", but the result equals the old value and counts as no change.
    expectReplaced({
        {"the", "a", "The Theme", "a ame"},
        {".", "-", "A.B.C", "A-B-C"},
        {"a", "$1", "a", "$1"},
        {"a", "$0", "xa", "x$0"},
        {"a", "\\1", "a", "\\1"},
        {"a", "%@", "a", "%@"},
        {"a", "bb", "a-a-a", "bb-bb-bb"},
        {"(", "[", "f(x)", "f[x)"},
        {"\\ ( [ * ? ^ $", "ok", "pre \\ ( [ * ? ^ $ post", "pre ok post"},
        {"mix", "Edit", "😀 Mix 🎧 mix", "😀 Edit 🎧 Edit"},
        {"é", "e", "Café", "Cafe"},
        {"é", "e", "CAFÉ", "CAFe"},
        {"straße", "x", "STRASSE", "STRASSE"},
        {"x", "y", "עברית x עברית", "עברית y עברית"},
        // Neither found nor changed.
        {"zzz", "y", "Nothing here", "Nothing here"},
        {"abc", "ABC", "ABC", "ABC"},
        {"", "x", "Empty search", "Empty search"},
        {QString(10000, 'q'), "x", "short", "short"},
        {lone, "x", "lone " + lone, "lone " + lone},
        {QString(QChar(0)), "x", "no nul", "no nul"},
    });
}

TEST(TagCleanupFindReplaceTest, CountsChangedValuesAndSkipsOtherKinds) {
    const auto first = rowWith({{PropertyID::Title, TagEditingValue::text("Deep Mix")},
                                {PropertyID::Artist, TagEditingValue::text("Mixer")},
                                {PropertyID::Album, TagEditingValue::text("Album")},
                                {PropertyID::Energy, TagEditingValue::number(7)}});
    const auto second = rowWith({{PropertyID::Genre, TagEditingValue::text("House")},
                                 {PropertyID::PrimaryComment, TagEditingValue::text("mix mix")},
                                 {PropertyID::Key, TagEditingValue()}});
    TagCleanupProperties chosen = kTextProperties;
    chosen << PropertyID::Energy << PropertyID::Bpm << PropertyID::HasID3v1;
    const auto count = runToCompletion(std::make_shared<FindReplaceProcessor>(
        "mix", "Edit", TagCleanupFiles{first, second}, chosen));
    ASSERT_TRUE(count);
    // The count is of values, not of occurrences: Title, Artist and PrimaryComment make 3,
    // although "mix mix" holds two matches.
    EXPECT_EQ(*count, 3);
    EXPECT_EQ(textOf(first, PropertyID::Title), "Deep Edit");
    EXPECT_EQ(textOf(first, PropertyID::Artist), "Editer");
    EXPECT_FALSE(first->album()->hasChanged());
    EXPECT_FALSE(first->energy()->hasChanged());
    EXPECT_EQ(textOf(second, PropertyID::PrimaryComment), "Edit Edit");
    EXPECT_FALSE(second->key()->hasChanged());
}

TEST(TagCleanupFindReplaceTest, OnlyTheChosenPropertiesChange) {
    const auto file = rowWith({{PropertyID::Title, TagEditingValue::text("Mix")},
                               {PropertyID::Artist, TagEditingValue::text("Mix")}});
    const auto count = runToCompletion(std::make_shared<FindReplaceProcessor>(
        "Mix", "Edit", TagCleanupFiles{file}, TagCleanupProperties{PropertyID::Artist}));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(textOf(file, PropertyID::Title), "Mix");
    EXPECT_EQ(textOf(file, PropertyID::Artist), "Edit");
}

// An edit made after the find saw a value, or a wrapper replaced meanwhile, wins over the replace.
TEST(TagCleanupFindReplaceTest, EditsMadeBetweenFindAndReplaceAreKept) {
    const auto edited = rowWithTitle("Club Mix");
    const auto reloaded = rowWithTitle("Radio Mix");
    const auto untouched = rowWithTitle("Dub Mix");
    // The hook runs after the find has stored its matches and before the replace writes, which is
    // the gap a user's edit can fall into.
    ReplaceOperation::setBeforeWritingHook([&] {
        edited->title()->setValue(TagEditingValue::text("Club Mix (user)"));
        // The new wrapper holds the same text as the old one, so comparing texts could not tell
        // them apart; the replace has to notice that the wrapper itself is another object.
        reloaded->setTitle(unchangedWrapper(PropertyID::Title, TagEditingValue::text("Radio Mix")));
    });
    const auto count = runToCompletion(std::make_shared<FindReplaceProcessor>(
        "Mix", "Edit", TagCleanupFiles{edited, reloaded, untouched}, kTextProperties));
    // The hook is static and its lambda refers to locals of this test, so it must be cleared
    // before they go out of scope and before another test runs a replace.
    ReplaceOperation::setBeforeWritingHook(nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(textOf(edited, PropertyID::Title), "Club Mix (user)");
    EXPECT_EQ(textOf(reloaded, PropertyID::Title), "Radio Mix");
    EXPECT_FALSE(reloaded->title()->hasChanged());
    EXPECT_EQ(textOf(untouched, PropertyID::Title), "Dub Edit");
}

TEST(TagCleanupFindReplaceTest, RangesOutsideTheValueOrInsideAPairAreDropped) {
    // The text is four UTF-16 units long: "a" at 0, the emoji at 1 and 2, "b" at 3. The row and
    // the wrapper can be null because replacing uses only the text and the ranges.
    TagCleanupSearchMatch match{nullptr, PropertyID::Title, nullptr, "a😀b", {}};
    const struct {
        std::vector<TagCleanupSearchMatch::Range> ranges;
        // A range is a start and a length. {2, 1} starts and {1, 1} ends inside the emoji, and {3,
        // 5} runs past the end, so they are dropped. {4, 0} is empty but lies exactly at the end,
        // so it inserts the replacement there.
        QString expected;
    } cases[] = {
        {{{0, 1}, {3, 1}}, "-😀-"}, {{{1, 2}}, "a-b"},         {{{2, 1}}, "a😀b"},
        {{{1, 1}}, "a😀b"},         {{{3, 5}, {9, 1}}, "a😀b"}, {{{0, 1}, {4, 0}}, "-😀b-"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected.toStdString());
        match.ranges = row.ranges;
        EXPECT_EQ(match.replacing("-"), row.expected);
    }
}

// Only spaces and tabs are cut. A leading line break shields the spaces behind it, and no-break
// spaces stay.
TEST(TagCleanupFindReplaceTest, TrimRemovesOnlyOuterSpacesAndTabs) {
    const struct {
        QString value;
        QString expected;
    } cases[] = {
        {"  Hello  World \t", "Hello  World"},
        {" \t \t", ""},
        {"\n  Hello", "\n  Hello"},
        // "$" also matches before a final line break.
        {"Hello  \n", "Hello\n"},
        {"Clean", "Clean"},
        {"\u00a0Hello\u00a0", "\u00a0Hello\u00a0"},
        {"\t😀 ", "😀"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value.toStdString());
        const auto file = rowWith({{PropertyID::Title, TagEditingValue::text(row.value)},
                                   {PropertyID::Bpm, TagEditingValue::number(128)}});
        const auto count = runToCompletion(std::make_shared<SpaceStrippingProcessor>(
            TagCleanupFiles{file}, TagCleanupProperties{PropertyID::Title, PropertyID::Bpm}));
        const bool changed = row.expected != row.value;
        // An empty optional equals neither 1 nor 0, so a run that timed out fails here too. The
        // chosen Bpm never adds to the count, being a number.
        EXPECT_EQ(count, changed ? 1 : 0);
        EXPECT_EQ(textOf(file, PropertyID::Title), row.expected);
        EXPECT_EQ(file->title()->hasChanged(), changed);
    }
}

// A run of blanks shrinks to one blank, not necessarily a space: two tabs leave a tab, while
// space, tab, space leaves a space. Line breaks are not part of a run, so "Line\n  Two" keeps its
// break and one space.
TEST(TagCleanupFindReplaceTest, RemovingExtraSpacesTrimsAndLeavesOneSpaceBetweenWords) {
    const struct {
        QString value;
        QString expected;
    } cases[] = {
        {"  Hello  World \t", "Hello World"},
        {"Deep   House\t\tMix", "Deep House\tMix"},
        {"A \t B", "A B"},
        {" \t \t", ""},
        {"Clean Title", "Clean Title"},
        {"Line\n  Two", "Line\n Two"},
        {"\u00a0Hello\u00a0", "\u00a0Hello\u00a0"},
        {"😀  😀", "😀 😀"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value.toStdString());
        const auto file = rowWith({{PropertyID::Title, TagEditingValue::text(row.value)},
                                   {PropertyID::Bpm, TagEditingValue::number(128)}});
        const auto count = runToCompletion(std::make_shared<ExtraSpaceRemovingProcessor>(
            TagCleanupFiles{file}, TagCleanupProperties{PropertyID::Title, PropertyID::Bpm}));
        const bool changed = row.expected != row.value;
        EXPECT_EQ(count, changed ? 1 : 0);
        EXPECT_EQ(textOf(file, PropertyID::Title), row.expected);
    }
}
