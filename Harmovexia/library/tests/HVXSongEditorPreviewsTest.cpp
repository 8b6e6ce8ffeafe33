// The information panel's preview rules: base names, tag values and where the value goes.
#include "Harmovexia/library/HVXSongEditorPreviews.h"
#include "Harmovexia/theme/tests/HVXThemeTestSupport.h"

// These tests pass literal keys, tempos, energies and tag fields to the preview functions and
// compare the text that comes back. The key text is joined first, in one form for file names and
// another for tags, and then goes into the function that lays out the name or value. An option
// number picks the layout. No panel, song or file takes part.
TEST(HVXSongEditorPreviewsTest, BaseNameFollowsTheRenamingOption) {
    const struct {
        quint32 option;
        const char* name;
    } rows[] = {
        {0, "Song - 9A or 10A"},       {1, "Song - 9A or 10A - 128"}, {2, "9A or 10A - Song"},
        {3, "9A or 10A - 128 - Song"}, {4, "128 - 9A or 10A - Song"}, {5, "Song"},
    };
    // In a file name the keys are joined as "9A or 10A"; the slash used in tags would be read as a
    // folder separator.
    const QString key = HVXPreviewFileNameKey(QStringLiteral("9A"), QStringLiteral("10A"), true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        EXPECT_EQ(
            HVXPreviewBaseName(row.option, QStringLiteral("Song"), key, QStringLiteral("128")),
            QString::fromUtf8(row.name));
    }
    HVXCapturedLog log;
    // Option 6 is one past the last row above: there is no name at all, and the log says why.
    EXPECT_FALSE(HVXPreviewBaseName(6, QStringLiteral("Song"), key, QStringLiteral("128")));
    EXPECT_EQ(log.text().trimmed(), "invalid option for \"file renaming format\" preference");
}

TEST(HVXSongEditorPreviewsTest, TagValueFollowsTheValueOptionAndTheEnergy) {
    // Energy is rounded, so 6.5 shows as 7 and 10.4 as 10. Values such as 0, -1 and 11 are left
    // out together with their separator or label: option 4 with 11 gives just "8A/9A".
    const struct {
        qint64 option;
        float energy;
        const char* value;
    } rows[] = {
        {0, 7, "8A/9A"},       {1, 7, "8A/9A - 128"}, {2, 7, "8A/9A - Energy 7"},
        {2, 0, "8A/9A"},       {3, 7, "Energy 7"},    {3, 0, ""},
        {4, 6.5, "8A/9A - 7"}, {4, 11, "8A/9A"},      {9, 10.4f, "10"},
        {9, -1, ""},
    };
    const QString key = HVXPreviewTagKey(QStringLiteral("8A"), QStringLiteral("9A"), true);
    for (const auto& row : rows) {
        SCOPED_TRACE(
            QStringLiteral("option %1 energy %2").arg(row.option).arg(row.energy).toStdString());
        EXPECT_EQ(HVXPreviewTagValue(row.option, key, QStringLiteral("128"), row.energy),
                  QString::fromUtf8(row.value));
    }
    // An empty tempo still leaves its separator, but an empty key empties the whole value, even
    // with an energy of 7 to show.
    EXPECT_EQ(HVXPreviewTagValue(1, QStringLiteral("8A"), QString(), 7), "8A - ");
    EXPECT_EQ(HVXPreviewTagValue(2, QString(), QStringLiteral("128"), 7), "");
}

TEST(HVXSongEditorPreviewsTest, TagOptionPlacesTheValueAndReplacesOldDecorations) {
    // The title already carries an old key and energy. Options 1 and 4, which write to the title,
    // must strip them before adding "9A"; the others must leave the title exactly as it is.
    const HVXPreviewTagFields fields{
        QStringLiteral("Artist"), QStringLiteral("Title - 8A - Energy 5"), QStringLiteral("Nice")};
    // An empty value adds no stray separator under option 0, but under option 3 the value is the
    // whole comment, so "Nice" is wiped.
    const struct {
        qint64 option;
        const char* value;
        HVXPreviewTagFields expected;
    } rows[] = {
        {0, "9A", {"9A - Artist", fields.title, "Nice"}},
        {0, "", {"Artist", fields.title, "Nice"}},
        {1, "9A", {"Artist", "Title - 9A", "Nice"}},
        {2, "9A", {"Artist", fields.title, "9A - Nice"}},
        {3, "9A", {"Artist", fields.title, "9A"}},
        {3, "", {"Artist", fields.title, ""}},
        {4, "9A", {"Artist", "9A - Title", "Nice"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(
            QStringLiteral("option %1 value '%2'").arg(row.option).arg(row.value).toStdString());
        EXPECT_EQ(HVXPreviewTagFieldsWithValue(row.option, QString::fromUtf8(row.value),
                                               QStringLiteral("Base"), fields),
                  row.expected);
    }
    // With no title to decorate, the base name stands in for it, giving "Base - 9A".
    const HVXPreviewTagFields untitled{{}, {}, {}};
    EXPECT_EQ(
        HVXPreviewTagFieldsWithValue(1, QStringLiteral("9A"), QStringLiteral("Base"), untitled)
            ->title,
        "Base - 9A");
    HVXCapturedLog log;
    EXPECT_FALSE(HVXPreviewTagFieldsWithValue(5, QStringLiteral("9A"), QString(), fields));
    EXPECT_EQ(log.text().trimmed(), "invalid option for \"id3 tag option\" preference");
}
