/*
 * Exercises the tag table's model through Qt's item interface and compares what it shows and
 * stores with the row objects behind it. Songs are put into the table first, a column is then
 * looked up by its property's identifier, and cells are read with data() and written with
 * setData(). An accepted edit has to end in the wrapper that the row already holds, while a
 * refused one leaves no changed wrapper behind.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "TagTableTestSupport.h"

namespace {

using TagEditingTableModelTest = TagTableTest;

int columnOf(const TagEditingTableModel& model, PropertyID id) {
    return model.columnOfIdentifier(id.rawValue());
}

TEST_F(TagEditingTableModelTest, ShowsEveryPropertyAndThePathOfTheArrangedRows) {
    showSongs(12);
    EXPECT_EQ(m_model.columnCount(), 16);
    EXPECT_EQ(m_model.columnIdentifier(0), "path");
    EXPECT_EQ(
        m_model.headerData(kTitle, Qt::Horizontal, TagEditingTableModel::ColumnIdentifierRole),
        "Title");
    EXPECT_EQ(m_model.rowCount(), 12);
    const struct {
        PropertyID id;
        QVariant shown;
    } cases[] = {
        {PropertyID::Title, QStringLiteral("Song number 4")},
        {PropertyID::Key, QStringLiteral("5A")},
        {PropertyID::Bpm, qint64(122)},
        {PropertyID::Energy, qint64(4)},
        {PropertyID::Artwork, QVariant()},
        {PropertyID::HasSerato, QString()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.id.rawValue().toStdString());
        EXPECT_EQ(m_model.index(4, columnOf(m_model, row.id)).data(), row.shown);
    }
    EXPECT_EQ(m_model.index(4, 0)
                  .data(TagEditingTableModel::FileRole)
                  .value<std::shared_ptr<TagEditingFile>>(),
              row(4));

    // "11" is in the title of row 11 and in the key of row 10.
    m_files.updateSearchPredicate(QStringLiteral("number 11"));
    ASSERT_EQ(m_model.rowCount(), 2);
    // A search renumbers the model's rows: song 10 is now at index 0 and song 11 at index 1. Index
    // 2 is one past the end, where fileAt() answers null.
    EXPECT_EQ(m_model.fileAt(0), row(10));
    EXPECT_EQ(m_model.fileAt(1), row(11));
    EXPECT_EQ(m_model.fileAt(2), nullptr);
}

TEST_F(TagEditingTableModelTest, EditingWritesTheRowsWrapper) {
    showSongs(3);
    // German numbers: "." groups, "," is the decimal mark.
    const QLocale previous;
    // The variable above copied the default locale in force until here. Built after this call, it
    // would hold the German one, and the last line would restore nothing.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        const char* name;
        PropertyID id;
        QVariant typed;
        int role;
        bool accepted;
        // Compared for accepted edits only. The default value therefore matters in just one case:
        // an emptied number is stored as no value, whereas an emptied text is stored as empty
        // text.
        TagEditingValue stored;
    } cases[] = {
        {"text", PropertyID::Title, QStringLiteral("New Title"), Qt::EditRole, true,
         TagEditingValue::text("New Title")},
        {"empty text", PropertyID::Genre, QString(), Qt::EditRole, true, TagEditingValue::text("")},
        {"number", PropertyID::Bpm, QStringLiteral(" 126 "), Qt::EditRole, true,
         TagEditingValue::number(126)},
        {"grouped number", PropertyID::Bpm, QStringLiteral("1.260"), Qt::EditRole, false, {}},
        {"decimal number", PropertyID::Energy, QStringLiteral("7,5"), Qt::EditRole, false, {}},
        {"no number", PropertyID::Energy, QStringLiteral(""), Qt::EditRole, true, {}},
        {"letters", PropertyID::Energy, QStringLiteral("12abc"), Qt::EditRole, false, {}},
        {"checked", PropertyID::HasID3v1, int(Qt::Checked), Qt::CheckStateRole, true,
         TagEditingValue::boolean(true)},
        {"flag as text", PropertyID::HasID3v1, QStringLiteral("1"), Qt::EditRole, false, {}},
        {"comments", PropertyID::AdditionalComments, QStringLiteral("x"), Qt::EditRole, false, {}},
        {"read-only flag", PropertyID::HasSerato, int(Qt::Checked), Qt::CheckStateRole, false, {}},
    };
    for (const auto& edit : cases) {
        SCOPED_TRACE(edit.name);
        // Shows the songs anew for each case. The accepted 126 would otherwise still count as a
        // change when the refused "1.260" is checked in the same cell.
        showSongs(3);
        const QModelIndex index = m_model.index(1, columnOf(m_model, edit.id));
        // Starts the flag from a known false, so that checking it is a real change.
        if (edit.id == PropertyID::HasID3v1)
            row(1)->setHasID3v1(unchangedWrapper(edit.id, TagEditingValue::boolean(false)));
        const auto before = row(1)->wrapper(edit.id);
        EXPECT_EQ(m_model.setData(index, edit.typed, edit.role), edit.accepted);
        const auto wrapper = row(1)->wrapper(edit.id);
        if (!edit.accepted) {
            // A refused property may have no wrapper at all, so null is allowed before the wrapper
            // is asked.
            EXPECT_TRUE(!wrapper || !wrapper->hasChanged());
            continue;
        }
        // Compares pointers: the edit must write into the existing wrapper, not swap in another.
        EXPECT_EQ(wrapper, before);
        EXPECT_EQ(wrapper->value(), edit.stored);
        EXPECT_TRUE(wrapper->hasChanged());
    }
    EXPECT_FALSE(m_model.flags(m_model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    // The path is refused twice, by the flags that a view consults and by setData(), which code
    // can call without looking at them.
    EXPECT_FALSE(m_model.setData(m_model.index(0, 0), QStringLiteral("/elsewhere"), Qt::EditRole));
    m_model.setData(m_model.index(0, columnOf(m_model, PropertyID::Bpm)), "1260", Qt::EditRole);
    // The editor's text has no grouping mark. Shown as "1.260", it would be refused by setData()
    // when committed unaltered.
    EXPECT_EQ(m_model.index(0, columnOf(m_model, PropertyID::Bpm)).data(Qt::EditRole), "1260");
    QLocale::setDefault(previous);
}

}  // namespace
