/*
 * Drags a fill handle over title cells and checks what is filled, put back, remembered and
 * announced at each step. A click begins a selection and empties the memory; each drag step then
 * passes the region before and after it to fillRegion. Rows inside the new region get the source's
 * value, and rows that dropped out get their earlier state back. The memory makes that possible:
 * it holds a row's unsaved value from before the drag, or a mark that there was none. The
 * fixture's m_region carries the region from one step to the next, so a test has to click before
 * it drags.
 */
#include <gtest/gtest.h>

#include "Harmovexia/tageditor/table/TagTableFillHandle.h"
#include "TagTableEditingTestSupport.h"

namespace {

using Kind = ChangeRegistry::ChangeKind;
constexpr qint64 kTitleColumn = 1;

// Cells are given as column, then row. The anchor stays on the source cell while the opposite
// corner follows the drag.
TableRegion titleCells(qint64 anchorRow, qint64 oppositeRow) {
    return {{kTitleColumn, anchorRow}, {kTitleColumn, oppositeRow}};
}

class TagTableFillHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ChangeRegistry::sharedRegistry().setHasChanges(false);
        for (int i = 0; i < 8; ++i) m_rows.push_back(rowWithTitle(QStringLiteral("row %1").arg(i)));
    }

    // A drag of the source cell's handle through the given rows, each step reporting the region
    // before and after it, as the table does.
    void dragTo(qint64 sourceRow, std::initializer_list<qint64> rows) {
        // A list such as {4, 5} makes two calls, not one jump, so row 4 is filled in both. The
        // cells to reload that fillRegion returns are not looked at here.
        for (const qint64 row : rows) {
            const TableRegion region = titleCells(sourceRow, row);
            m_fill.fillRegion(PropertyID::Title, {kTitleColumn, sourceRow}, m_region, region);
            m_region = region;
        }
    }
    // Both the memory and the region have to restart together; the region shrinks to the clicked
    // cell.
    void click(qint64 row) {
        m_fill.selectionDidBegin();
        m_region = titleCells(row, row);
    }
    void setTitle(qint64 row, const TagEditingValue& original, const TagEditingValue& value) {
        m_rows[size_t(row)]->setWrapper(PropertyID::Title,
                                        unsavedWrapper(PropertyID::Title, original, value));
    }
    bool hasChanged(qint64 row) const {
        return m_rows[size_t(row)]->wrapper(PropertyID::Title)->hasChanged();
    }
    const TagTableFillHandle::OriginalChangedValues& memory() const {
        return m_fill.fillHandleOriginalChangedValues();
    }
    // Tells two kinds of absence apart: no value means the memory has no entry for the row, while
    // an entry holding a default OriginalChangedValue is the mark.
    std::optional<TagTableFillHandle::OriginalChangedValue> entry(qint64 row) const {
        const auto found = memory().find(m_rows[size_t(row)]);
        if (found == memory().end()) return std::nullopt;
        return found->second;
    }
    ChangeNotice notice(Kind kind, qint64 row, std::optional<qint64> rowIndex) const {
        return {kind, m_rows[size_t(row)].get(), {QStringLiteral("Title")}, rowIndex};
    }

    std::vector<std::shared_ptr<TagEditingFile>> m_rows;
    // Rows are looked up at the time of each call, so tests can replace entries of m_rows after
    // the handle was built. A row outside the table gives null.
    TagTableFillHandle m_fill{
        ChangeRegistry::sharedRegistry(), [this](qint64 row) {
            return row >= 0 && row < qint64(m_rows.size()) ? m_rows[size_t(row)] : nullptr;
        }};
    std::optional<TableRegion> m_region;
    ChangeNoticeRecorder m_notices;
};

TEST_F(TagTableFillHandleTest, FillsDownAndPutsBackStepByStep) {
    const auto text = [](const char* t) { return TagEditingValue::text(QString::fromUtf8(t)); };
    m_rows[3] = rowWithTitle(QStringLiteral("A"));
    setTitle(4, text("b0"), text("B"));
    m_rows[5] = rowWithTitle(QStringLiteral("C"));
    // Row 4 alone starts with an unsaved change, "B" over "b0"; the others are saved. This decides
    // what each gets back later.
    m_rows[6] = rowWithTitle(QStringLiteral("D"));

    click(3);
    dragTo(3, {4, 5});
    m_notices.take();
    dragTo(3, {6});
    for (qint64 row = 4; row <= 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(titleOf(m_rows[size_t(row)]), QStringLiteral("A"));
        EXPECT_TRUE(hasChanged(row));
    }
    // The step to row 6 fills the whole region again and not just the new row, so rows 4 and 5 are
    // announced once more.
    EXPECT_EQ(m_notices.take(),
              (QList<ChangeNotice>{notice(Kind::made, 4, 4), notice(Kind::made, 5, 5),
                                   notice(Kind::made, 6, 6)}));
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
    // Entries are made once and survive refilling. By the last step row 5 already held an unsaved
    // "A" from the fill; its mark keeps that "A" from being taken for the user's own change.
    EXPECT_EQ(memory().size(), 3u);
    EXPECT_EQ(entry(4), std::make_optional(TagTableFillHandle::OriginalChangedValue(text("B"))));
    EXPECT_EQ(entry(5),
              std::make_optional(TagTableFillHandle::OriginalChangedValue()));  // the mark
    EXPECT_EQ(entry(6), std::make_optional(TagTableFillHandle::OriginalChangedValue()));

    // Row 6 drops out. Its mark says it had no unsaved value, so it is reverted to "D", and that
    // notice has no row index.
    dragTo(3, {5});
    EXPECT_EQ(m_notices.take(),
              (QList<ChangeNotice>{notice(Kind::made, 4, 4), notice(Kind::made, 5, 5),
                                   notice(Kind::reverted, 6, {})}));
    dragTo(3, {4});
    EXPECT_EQ(m_notices.take(),
              (QList<ChangeNotice>{notice(Kind::made, 4, 4), notice(Kind::reverted, 5, {})}));
    EXPECT_EQ(titleOf(m_rows[5]), QStringLiteral("C"));
    EXPECT_EQ(titleOf(m_rows[6]), QStringLiteral("D"));
    EXPECT_FALSE(hasChanged(5));
    EXPECT_FALSE(hasChanged(6));
    EXPECT_EQ(titleOf(m_rows[4]), QStringLiteral("A"));
    EXPECT_EQ(memory().size(), 3u);  // the marks stay

    // Called directly to see the cells to reload. Row 4 has a remembered value, so it gets "B"
    // back as a made change instead of a revert to "b0", and its entry is used up. Only the marks
    // of rows 5 and 6 remain.
    const TableRegion before = *m_region;
    const TagTableFillHandle::CellsToReload reload =
        m_fill.fillRegion(PropertyID::Title, {kTitleColumn, 3}, before, titleCells(3, 3));
    EXPECT_EQ(m_notices.take(), (QList<ChangeNotice>{notice(Kind::made, 4, {})}));
    EXPECT_EQ(titleOf(m_rows[4]), QStringLiteral("B"));
    EXPECT_TRUE(hasChanged(4));
    EXPECT_FALSE(entry(4));
    EXPECT_EQ(memory().size(), 2u);
    EXPECT_EQ(reload.rows, (std::set<qint64>{4}));
    EXPECT_EQ(reload.columns, (std::set<qint64>{kTitleColumn}));
}

// The blocks share the fixture and run in order; the last one relies on row 3 still holding "A"
// from the second.
TEST_F(TagTableFillHandleTest, EdgeCasesOfTheFill) {
    const auto text = [](const char* t) { return TagEditingValue::text(QString::fromUtf8(t)); };
    {
        SCOPED_TRACE("a source without value fills nothing but puts back");
        m_rows[3] = rowWithTitle(QString());
        setTitle(4, text("saved"), text("unsaved"));
        click(3);
        dragTo(3, {4});
        EXPECT_TRUE(m_notices.take().isEmpty());
        EXPECT_EQ(titleOf(m_rows[4]), QStringLiteral("unsaved"));
        // Row 4 was never filled, yet leaving the region reverts it to its saved title, not to the
        // unsaved one.
        dragTo(3, {3});
        EXPECT_EQ(m_notices.take(), (QList<ChangeNotice>{notice(Kind::reverted, 4, {})}));
        EXPECT_EQ(titleOf(m_rows[4]), QStringLiteral("saved"));
        EXPECT_FALSE(hasChanged(4));
    }
    {
        SCOPED_TRACE("a target whose change was a deletion gets no entry");
        m_rows[3] = rowWithTitle(QStringLiteral("A"));
        setTitle(4, text("saved"), TagEditingValue());
        click(3);
        dragTo(3, {4});
        // A deleted title leaves no value to remember, so on the way back the row is reverted to
        // "saved" and not to the deletion.
        EXPECT_TRUE(memory().empty());
        dragTo(3, {3});
        EXPECT_EQ(titleOf(m_rows[4]), QStringLiteral("saved"));
        EXPECT_FALSE(hasChanged(4));
        m_notices.take();
    }
    {
        SCOPED_TRACE("a plain click empties the memory");
        m_rows[4] = rowWithTitle(QStringLiteral("before"));
        click(3);
        dragTo(3, {4});
        click(3);
        EXPECT_TRUE(memory().empty());
        // After the second click row 4's unsaved "A" counts as the state before the drag. Filling
        // with "Z" remembers it, and going back restores "A". Had the mark from the first drag
        // survived, the row would have been reverted to "before".
        m_rows[3]->wrapper(PropertyID::Title)->setValue(text("Z"));
        dragTo(3, {4, 3});
        EXPECT_EQ(titleOf(m_rows[4]), QStringLiteral("A"));
        EXPECT_TRUE(hasChanged(4));
        m_notices.take();
    }
}

// The property passed in decides this, not the column, which is still the title's. The region is
// grown and then shrunk, so neither filling nor putting back may touch a row, the memory or the
// registry.
TEST_F(TagTableFillHandleTest, AFillOfAFlagColumnChangesNothing) {
    click(3);
    const TableRegion single = titleCells(3, 3);
    m_fill.fillRegion(PropertyID::HasSerato, {kTitleColumn, 3}, single, titleCells(3, 5));
    m_fill.fillRegion(PropertyID::HasSerato, {kTitleColumn, 3}, titleCells(3, 5), single);
    EXPECT_TRUE(m_notices.take().isEmpty());
    EXPECT_TRUE(memory().empty());
    EXPECT_FALSE(ChangeRegistry::sharedRegistry().hasChanges());
}

}  // namespace
