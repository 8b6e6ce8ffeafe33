/*
 * Checks how a change notice is turned into the one table row to reload, using fifty rows behind a
 * lookup function. A row index in the notice decides at once; otherwise the notice's object is
 * searched for among the visible rows.
 */
#include <gtest/gtest.h>

#include "Harmovexia/tageditor/table/TagTableRows.h"
#include "TagTableEditingTestSupport.h"

namespace {

TEST(TagTableRowsTest, FindsTheRowANoticeReloads) {
    std::vector<std::shared_ptr<TagEditingFile>> rows;
    for (int i = 0; i < 50; ++i) rows.push_back(rowWithTitle(QString::number(i)));
    // Returns null outside 0 to 49, so a visible range of 40 to 60 can ask for row 50 and beyond
    // without reading past the vector.
    const TagTableFileAtRow fileAtRow = [&rows](qint64 row) {
        return row >= 0 && row < qint64(rows.size()) ? rows[size_t(row)] : nullptr;
    };
    // The index 12 wins although the notice names the file at 45 and row 12 lies outside the range
    // 40 to 60.
    const QVariantMap row12 = {{TagEditingFileRowIndexKey, qint64(12)}};
    QObject other;
    const struct {
        const char* name;
        HVXNotification notice;
        TagTableRowRange visible;
        std::optional<qint64> row;
    } cases[] = {
        {"row index 12",
         {TagEditingFileChangeWasMadeNotification, rows[45].get(), row12},
         {40, 60},
         12},
        {"file at 45 on screen",
         {TagEditingFileChangeWasMadeNotification, rows[45].get()},
         {40, 60},
         45},
        {"file at 10 off screen",
         {TagEditingFileChangeWasMadeNotification, rows[10].get()},
         {40, 60},
         std::nullopt},
        {"past the last row",
         {TagEditingFileChangeWasMadeNotification, rows[49].get()},
         {40, 60},
         49},
        {"another object",
         {TagEditingFileChangeWasMadeNotification, &other},
         {0, 49},
         std::nullopt},
        {"no object", {TagEditingFileChangeWasMadeNotification}, {0, 49}, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TagTableRowToReload(row.notice, row.visible, fileAtRow), row.row);
    }
}

}  // namespace
