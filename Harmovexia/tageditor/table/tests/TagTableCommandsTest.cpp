/*
 * Runs the table's copy, cut, paste and delete commands on three rows and checks cell values,
 * clipboard and change notices after each. Commands read and write the application's real
 * clipboard and report changes through the shared ChangeRegistry, whose notices the fixture
 * records. Both outlive a single test, so each test sets up the clipboard it needs and the fixture
 * resets the registry's flag. The commands differ in how they announce: a paste sends one notice
 * for each row, naming its changed properties, while a delete sends one for each cell.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Harmovexia/tageditor/table/TagTableCommands.h"
#include "TagTableEditingTestSupport.h"

namespace {

using Kind = ChangeRegistry::ChangeKind;

class TagTableCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is shared by the whole process, so a change made by an earlier test would
        // otherwise still be flagged here.
        ChangeRegistry::sharedRegistry().setHasChanges(false);
        for (int i = 0; i < 3; ++i) {
            auto row = rowWithTitle(QStringLiteral("Title %1").arg(i));
            for (const auto& [id, value] :
                 {std::pair{PropertyID::Artist, TagEditingValue::text(QStringLiteral("Artist"))},
                  std::pair{PropertyID::Energy, TagEditingValue::number(5)},
                  std::pair{PropertyID::Bpm, TagEditingValue::number(128)},
                  std::pair{PropertyID::AdditionalComments, TagEditingValue::comments({})}})
                row->setWrapper(id, savedWrapper(id, value));
            // Each row starts with saved values only: its own title, and the same artist, energy,
            // tempo and empty comments as the others.
            m_rows.push_back(row);
        }
    }
    TagEditingValue valueOf(size_t row, PropertyID id) const {
        return m_rows[row]->wrapper(id)->value();
    }
    QClipboard& clipboard() { return *QGuiApplication::clipboard(); }
    void clipboardHolds(std::initializer_list<std::pair<QString, QByteArray>> types) {
        // Allocated on the heap because the clipboard takes ownership in setMimeData. An empty
        // list of types gives a clipboard without any format.
        auto mimeData = new QMimeData;
        for (const auto& [type, data] : types) mimeData->setData(type, data);
        clipboard().setMimeData(mimeData);
    }

    TagCleanupFiles m_rows;
    // Built before m_notices, which is therefore destroyed first. The recorder is in place before
    // SetUp runs.
    TagTableCommands m_commands{ChangeRegistry::sharedRegistry(), clipboard()};
    ChangeNoticeRecorder m_notices;
};

TEST_F(TagTableCommandsTest, CopiesAndCutsOneCell) {
    clipboard().setText(QStringLiteral("before"));
    EXPECT_TRUE(m_commands.copySelectedCell(*m_rows[0], PropertyID::Bpm, false));
    EXPECT_EQ(clipboard().text(), QStringLiteral("128"));
    // Comments have no clipboard form, and SetUp gives the rows no HasSerato value. Either way the
    // command returns false and keeps the old clipboard text.
    for (const PropertyID refused : {PropertyID::AdditionalComments, PropertyID::HasSerato}) {
        SCOPED_TRACE(refused.rawValue().toStdString());
        clipboard().setText(QStringLiteral("before"));
        EXPECT_FALSE(m_commands.copySelectedCell(*m_rows[0], refused, false));
        EXPECT_EQ(clipboard().text(), QStringLiteral("before"));
    }
    // Nothing was taken earlier, so this covers SetUp too: neither installing wrappers nor copying
    // sends a notice.
    EXPECT_TRUE(m_notices.take().isEmpty());

    // With true as the last argument the copy becomes a cut: the text goes to the clipboard first,
    // then the cell is left with nothing as an unsaved change. The notice carries no row index.
    EXPECT_TRUE(m_commands.copySelectedCell(*m_rows[1], PropertyID::Title, true));
    EXPECT_EQ(clipboard().text(), QStringLiteral("Title 1"));
    EXPECT_TRUE(valueOf(1, PropertyID::Title).isNothing());
    EXPECT_TRUE(m_rows[1]->wrapper(PropertyID::Title)->hasChanged());
    EXPECT_TRUE(ChangeRegistry::sharedRegistry().hasChanges());
    EXPECT_EQ(m_notices.take(),
              (QList<ChangeNotice>{{Kind::made, m_rows[1].get(), {QStringLiteral("Title")}, {}}}));
}

// The values for all targets are settled before any cell is written, so a refused paste leaves no
// row half changed.
TEST_F(TagTableCommandsTest, PastesTheSameValueIntoEveryCellOrNothing) {
    clipboard().setText(QStringLiteral("8"));
    ASSERT_TRUE(m_commands.pasteIntoSelection(m_rows, {PropertyID::Energy, PropertyID::Bpm}));
    const QStringList both = {QStringLiteral("Energy"), QStringLiteral("Bpm")};
    EXPECT_EQ(m_notices.take(), (QList<ChangeNotice>{{Kind::made, m_rows[0].get(), both, {}},
                                                     {Kind::made, m_rows[1].get(), both, {}},
                                                     {Kind::made, m_rows[2].get(), both, {}}}));
    for (size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(valueOf(row, PropertyID::Energy) == TagEditingValue::number(8));
        EXPECT_TRUE(valueOf(row, PropertyID::Bpm) == TagEditingValue::number(8));
    }

    // These run after the successful paste above, so an Energy of 8 and not the initial 5 is the
    // sign that a refusal changed nothing.
    const struct {
        const char* name;
        std::initializer_list<std::pair<QString, QByteArray>> clipboard;
        QList<PropertyID> targets;
    } refusals[] = {
        {"11 into Energy and Bpm", {{"text/plain", "11"}}, {PropertyID::Energy, PropertyID::Bpm}},
        {"empty clipboard", {}, {PropertyID::Title}},
        {"html only", {{"text/html", "<i>x</i>"}}, {PropertyID::Title}},
        {"file list only", {{"text/uri-list", "file:///a.mp3"}}, {PropertyID::Title}},
        {"undecodable image", {{"image/png", "\x89PNG"}}, {PropertyID::Artwork}},
        {"text into AdditionalComments", {{"text/plain", "x"}}, {PropertyID::AdditionalComments}},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        clipboardHolds(refusal.clipboard);
        EXPECT_FALSE(m_commands.pasteIntoSelection(m_rows, refusal.targets));
        EXPECT_TRUE(valueOf(0, PropertyID::Energy) == TagEditingValue::number(8));
        EXPECT_TRUE(valueOf(0, PropertyID::Title) == TagEditingValue::text("Title 0"));
        EXPECT_TRUE(m_notices.take().isEmpty());
    }

    // The result tells that the paste was accepted, not that a cell changed: HasID3v2 takes the
    // text, yet no notice follows.
    clipboard().setText(QStringLiteral("yes"));
    EXPECT_TRUE(m_commands.pasteIntoSelection(m_rows, {PropertyID::HasID3v2}));
    EXPECT_TRUE(m_notices.take().isEmpty());
}

TEST_F(TagTableCommandsTest, PastesAnImageIntoArtworkAlone) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    // SetUp installs no artwork, so each row first gets an empty, saved one for the paste to
    // change.
    for (const auto& row : m_rows)
        row->setWrapper(PropertyID::Artwork, savedWrapper(PropertyID::Artwork, {}));
    clipboard().setImage(image);
    EXPECT_FALSE(m_commands.pasteIntoSelection(m_rows, {PropertyID::Artwork, PropertyID::Title}));
    ASSERT_TRUE(m_commands.pasteIntoSelection(m_rows, {PropertyID::Artwork}));
    for (size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // Kept in a named local while the pointer from image() is in use, since valueOf returns by
        // value.
        const TagEditingValue value = valueOf(row, PropertyID::Artwork);
        const QImage* pasted = value.image();
        ASSERT_TRUE(pasted);
        EXPECT_EQ(pasted->size(), QSize(8, 8));
    }
    // One for each row, which also shows that the refused paste into Artwork and Title sent none.
    EXPECT_EQ(m_notices.take().size(), 3);
}

TEST_F(TagTableCommandsTest, DeletesEveryCellAnnouncingEachAlone) {
    m_commands.deleteSelectedValues(m_rows, {PropertyID::Title, PropertyID::Artist});
    const QList<ChangeNotice> notices = m_notices.take();
    // Three rows times two properties. Only the first and last notice are compared, and these are
    // the same whether cells are deleted row by row or column by column.
    ASSERT_EQ(notices.size(), 6);
    EXPECT_EQ(notices[0], (ChangeNotice{Kind::made, m_rows[0].get(), {"Title"}, {}}));
    EXPECT_EQ(notices[5], (ChangeNotice{Kind::made, m_rows[2].get(), {"Artist"}, {}}));
    for (size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(valueOf(row, PropertyID::Title).isNothing());
        EXPECT_TRUE(valueOf(row, PropertyID::Artist).isNothing());
    }
}

}  // namespace
