// The key-wheel filter of the browse pane and the Key column's order, on a library of 30 songs
// across 12 keys, some without a key, one with a key outside the wheel and two with second keys.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "Harmovexia/editor/HVXKeywheelControl.h"
#include "Harmovexia/editor/HVXSegmentSelectorViewControllers.h"
#include "Harmovexia/library/HVXCollectionsArrayController.h"
#include "Harmovexia/library/HVXSongsArrayController.h"
#include "Harmovexia/library/HVXSongsTableModel.h"
#include "Harmovexia/library/tests/HVXBrowserTestSupport.h"
#include "Harmovexia/library/views/HVXBrowsePaneView.h"
#include "Harmovexia/library/views/HVXCollectionsTableView.h"
#include "Harmovexia/library/views/HVXSongsTableView.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "Harmovexia/theme/HVXFonts.h"
#include "Harmovexia/theme/HVXKeywheelView.h"
#include "Harmovexia/theme/tables/tests/HVXTableTestSupport.h"
#include "Harmovexia/theme/tests/HVXBothLooks.h"
#include "analysis/HVXKeyTable.h"
#include "store/HVXDataCollection.h"
#include "store/HVXDataSong.h"
#include "store/HVXDatabase.h"
#include "tests/support/HVXScreenshots.h"

namespace {

// Two songs in each of these keys, listed out of wheel order.
const QStringList kKeys = {"10A", "1B",  "8A", "12B", "2A", "8B",
                           "1A",  "11B", "9A", "7A",  "3B", "4B"};

// Keys of one song after the first 24. SetUp picks the entry with i - 24, so song 27 gets entry 3,
// with 13A as its main key.
struct ExtraSong {
    const char* key;
    const char* secondKey;
};
// Songs 24 to 29: two keys (found by either), none, one outside 1A to 12B.
const ExtraSong kExtras[] = {{"8A", "9A"}, {"4B", "8A"}, {"", ""},
                             {"13A", ""},  {"", ""},     {"11A", ""}};

// Builds a library of 30 songs and shows it in a real browse pane, which the tests work with mouse
// clicks and typing. A song's number is its index in m_songs: 0 to 23 go through kKeys twice, and
// 24 to 29 take their keys from kExtras. SetUp ends with the library chosen in the sidebar and all
// songs listed, and the tests count on that start.
class HVXKeywheelFilterTest : public HVXTableTest {
protected:
    void SetUp() override {
        HVXTableTest::SetUp();
        // The standard defaults are shared by the whole process, so a notation set by another test
        // would otherwise still be in force here. The pane's own defaults get the same values.
        for (HVXUserDefaults* defaults : {&m_defaults, &HVXUserDefaults::standardUserDefaults()}) {
            defaults->setInteger(HVXKeyViewOptionKey, 0);
            defaults->setBool(HVXPadKeywheelKeysWithZeroKey, false);
        }
        for (int i = 0; i < 30; ++i) {
            auto song = m_database->newLibrarySong();
            // Every third song is a House one, 0, 3 and so on up to 27, which makes ten hits for
            // the search word.
            song->setName(i % 3 == 0 ? QStringLiteral("House %1").arg(i)
                                     : QStringLiteral("Track %1").arg(i));
            song->setArtist(QStringLiteral("Artist %1").arg(i % 4));
            if (i < 24) {
                // The remainder gives each key to two songs twelve apart: 8A, at index 2, goes to
                // songs 2 and 14.
                song->setKey(kKeys[i % 12]);
            } else {
                song->setKey(QString::fromLatin1(kExtras[i - 24].key));
                song->setSecondKey(QString::fromLatin1(kExtras[i - 24].secondKey));
            }
            song->setTempo(120.0f + i);
            // Starts thirty days back (86400 * 30 seconds) and adds a minute per song, so the
            // dates differ and rise with the song number.
            song->setAnalysisDate(QDateTime::currentDateTimeUtc().addSecs(i * 60 - 86400 * 30));
            m_songs.append(song);
        }
        m_pane = std::make_unique<HVXBrowsePaneView>(m_asker, m_defaults);
        m_pane->setDatabase(m_database);
        m_pane->resize(1180, 720);
        m_pane->show();
        // The clicks below need a window that is really on screen. On failure QVERIFY returns from
        // SetUp at once.
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        const auto& items = m_pane->collectionsController().arrangedObjects();
        // The library's row is looked up, so the click does not depend on where the sidebar sorts
        // it. The cast to QObject matches the element type of the list, which indexOf needs for
        // its comparison.
        const int library = int(items.indexOf(
            std::shared_ptr<QObject>(m_pane->collectionsController().libraryCollection())));
        HVXCollectionsTableView& sidebar = m_pane->collectionsTableView();
        // An item view takes its mouse events on the viewport, and visualRect gives its rectangle
        // in the same coordinates.
        QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {},
                          sidebar.visualRect(sidebar.model()->index(library, 0)).center());
        // Waits for the list to fill, since the rows need not be there the moment the click
        // returns.
        QTRY_COMPARE(songs().arrangedObjects().size(), 30);
    }

    void TearDown() override {
        HVXUserDefaults::standardUserDefaults().setInteger(HVXKeyViewOptionKey, 0);
        // The pane goes before the base class tears down, because its database and defaults lie in
        // the test's folder.
        m_pane.reset();
        HVXTableTest::TearDown();
    }

    HVXSongsArrayController& songs() const { return m_pane->songsController(); }
    HVXKeywheelControl& wheel() const { return m_pane->keywheelControl(); }

    // Presses the wheel at the centre of the key's segment. The centre is first checked to lie
    // within the segment's own path, since otherwise the click could pick a neighbour. A failed
    // check here leaves only this helper, and the calling test goes on.
    void clickKey(const QString& key) {
        for (const HVXKeywheelSegment& segment : wheel().segments()) {
            if (segment.key() != key) continue;
            ASSERT_TRUE(segment.path().contains(segment.center())) << key.toStdString();
            QTest::mouseClick(&wheel(), Qt::LeftButton, {}, segment.center().toPoint());
            return;
        }
        FAIL() << "no segment " << key.toStdString();
    }

    // The listed songs' numbers, in list order.
    QList<int> listed() const {
        // Rows are matched by pointer, so a listed object that is not one of m_songs would show up
        // as -1.
        QList<int> numbers;
        for (const auto& row : songs().arrangedObjects())
            numbers << int(m_songs.indexOf(std::static_pointer_cast<HVXDataSong>(row)));
        return numbers;
    }

    // The numbers of the songs whose main or second key is one of keys, or whose name holds
    // word, in library order.
    QList<int> expected(const QStringList& keys, const QString& word = {}) const {
        // Works out the answer from the songs themselves, apart from the pane's filter. The result
        // is ascending, so it is compared with sorted(listed()). A song that matches in several
        // ways appears once, and an empty word is skipped because contains would find it in every
        // name.
        QList<int> numbers;
        for (int i = 0; i < m_songs.size(); ++i) {
            const auto& song = *m_songs[i];
            if (keys.contains(song.key()) || keys.contains(song.secondKey()) ||
                (!word.isEmpty() && song.name().contains(word, Qt::CaseInsensitive)))
                numbers << i;
        }
        return numbers;
    }

    // Takes the list by value, so the caller's order stays as it was.
    QList<int> sorted(QList<int> numbers) const {
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // Reads what the user would see, in displayed order, through the table's model and not from
    // the songs. This is what lets a test tell a change of notation from a change of order.
    QStringList keyColumnTexts() const {
        const HVXSongsTableView& table = m_pane->songsTableView();
        const int column = HVXSongsTableModel::columnOf(QStringLiteral("key"));
        QStringList texts;
        for (int row = 0; row < table.model()->rowCount(); ++row)
            texts << table.model()->index(row, column).data().toString();
        return texts;
    }

    HVXUserDefaults m_defaults{m_folder.filePath(QStringLiteral("defaults.ini"))};
    std::shared_ptr<HVXDatabase> m_database = std::make_shared<HVXDatabase>(
        QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Library.hvxdb"))));
    HVXScriptedAsker m_asker;
    // Filled in order of creation and not rearranged afterwards, because the index is the song's
    // number.
    QList<std::shared_ptr<HVXDataSong>> m_songs;
    // Declared last and so destroyed first, ahead of the database, defaults and asker it was
    // given, even if TearDown has not reset it.
    std::unique_ptr<HVXBrowsePaneView> m_pane;
};

}  // namespace

// A DJ narrowing the library to the keys that mix with the playing song.
TEST_F(HVXKeywheelFilterTest, KeysPickedOnTheWheelFilterTheLibraryWithTheSearch) {
    const HVXKeywheelView& host = m_pane->keywheelView();
    EXPECT_TRUE(host.isVisible());
    EXPECT_TRUE(host.rect().contains(wheel().geometry()));

    clickKey("8A");
    EXPECT_EQ(wheel().selectedKeys(), QStringList{"8A"});
    // These are songs 2, 14, 24 and 25. Song 25 has 4B as its main key and is found by its second
    // one.
    EXPECT_EQ(sorted(listed()), expected({"8A"}));
    EXPECT_EQ(expected({"8A"}).size(), 4) << "two in 8A, one with 8A first, one with 8A second";
    // The pill shows below the wheel, where the host takes the press.
    const QRectF pill = host.pillRect(QRectF(host.rect()));
    // Allows the pill to reach up to ten pixels into the control's rectangle.
    EXPECT_GE(pill.top(), wheel().geometry().bottom() - 10);
    EXPECT_LE(pill.bottom(), host.height());

    // Toggling adds the neighbours on the wheel.
    for (const char* key : {"7A", "9A", "8B"}) clickKey(QString::fromLatin1(key));
    // The keys come back in wheel order, all of the A ring before the B ring, and not in the order
    // of the clicks, which was 8A, 7A, 9A, 8B.
    EXPECT_EQ(wheel().selectedKeys(), (QStringList{"7A", "8A", "9A", "8B"}));
    // Ten songs match. Song 24 has both 8A and 9A but is listed once.
    EXPECT_EQ(sorted(listed()), expected({"7A", "8A", "9A", "8B"}));
    // A second click on a chosen key takes it out again, which leaves 8A alone.
    clickKey("7A");
    clickKey("9A");
    clickKey("8B");
    EXPECT_EQ(sorted(listed()), expected({"8A"}));

    // The typed search widens the wheel's filter: songs in the key, and songs holding the word.
    QTest::keyClicks(&m_pane->searchField(), "house");
    // Ten House songs and four in 8A give thirteen rows and not fourteen, because song 24 is both.
    EXPECT_EQ(sorted(listed()), expected({"8A"}, "house"));
    for (const bool dark : {false, true}) {
        setLook(dark);
        // Lets the change of look reach the widgets before the picture is taken.
        QCoreApplication::processEvents();
        HVXSaveScreenshot(*m_pane, dark ? "keywheel-filter-dark" : "keywheel-filter-light");
    }
    setLook(false);

    // A press on the host (the pill) clears the wheel: the search alone is left.
    QTest::mouseClick(&m_pane->keywheelView(), Qt::LeftButton, {}, pill.center().toPoint());
    // The pill's rectangle was worked out in the host's coordinates, so its centre can be pressed
    // on the host directly. The typed word stays, which leaves the ten House songs.
    EXPECT_TRUE(wheel().selectedKeys().isEmpty());
    EXPECT_EQ(sorted(listed()), expected({}, "house"));
    m_pane->searchField().clear();
    EXPECT_EQ(listed().size(), 30);

    // Every key on the wheel leaves out only the songs without a key on it; the centre clears.
    QStringList all = HVXKeyNames(HVXKeyNotationKeywheel);
    wheel().setSelectedKeys(all);
    EXPECT_EQ(sorted(listed()), expected(all));
    // Songs 26 and 28 have no key and song 27 has 13A, so 30 - 3 remain. Choosing every key is
    // thus not the same as choosing none, which lists all 30.
    EXPECT_EQ(listed().size(), 27);
    QTest::mouseClick(&wheel(), Qt::LeftButton, {}, wheel().wheelCenter().toPoint());
    EXPECT_EQ(listed().size(), 30);
}

TEST_F(HVXKeywheelFilterTest, TheKeyColumnSortsInWheelOrderInEveryNotation) {
    HVXSongsTableView& table = m_pane->songsTableView();
    const int column = HVXSongsTableModel::columnOf(QStringLiteral("key"));
    QHeaderView& header = *table.horizontalHeader();
    // The middle of the Key heading: the section's left edge in the viewport plus half its width.
    // The same point is clicked again later to turn the order round.
    const QPoint keyHeading(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                            header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, keyHeading);
    ASSERT_EQ(songs().sortDescriptors().value(0).key, "key");
    ASSERT_TRUE(songs().sortDescriptors().value(0).ascending);

    // Sorted by number and then A before B, where a plain text sort would put 10A ahead of 1A.
    // Only the main key counts: song 25 (4B, second key 8A) is the third 4B, and song 24 is the
    // third 8A.
    const QStringList wheelOrder = {"1A", "1A", "1B",  "1B",  "2A",  "2A",  "3B",  "3B",  "4B",
                                    "4B", "4B", "7A",  "7A",  "8A",  "8A",  "8A",  "8B",  "8B",
                                    "9A", "9A", "10A", "10A", "11A", "11B", "11B", "12B", "12B"};
    QStringList mainKeys;
    for (const int number : listed()) mainKeys << m_songs[number]->key();
    EXPECT_EQ(mainKeys.mid(0, 27), wheelOrder);
    // Without a key on the wheel, last, in library order.
    EXPECT_EQ(listed().mid(27), (QList<int>{26, 27, 28}));
    EXPECT_EQ(keyColumnTexts().value(0), "1A");

    // Remembered to show that another notation changes the texts but not the order.
    const QList<int> order = listed();
    for (HVXUserDefaults* defaults : {&m_defaults, &HVXUserDefaults::standardUserDefaults()})
        defaults->setInteger(HVXKeyViewOptionKey, HVXKeyNotationFlatShort);
    // Forces a new sort under the new notation. If the sort went by the displayed text, the order
    // would now be a different one.
    songs().rearrangeObjects();
    EXPECT_EQ(listed(), order);
    EXPECT_EQ(keyColumnTexts().value(0),
              HVXKeyString(HVXIndexForKeywheelKey("1A"), HVXKeyNotationFlatShort));
    // Makes sure the notation really changed, as the comparison above would also hold if both
    // sides still gave 1A.
    EXPECT_NE(keyColumnTexts().value(0), "1A");

    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, keyHeading);
    ASSERT_FALSE(songs().sortDescriptors().value(0).ascending);
    // Descending order brings the three songs without a wheel key to the front, at 0 to 2, so the
    // first song with one is at index 3.
    EXPECT_EQ(m_songs[listed().value(3)]->key(), "12B");
    EXPECT_EQ(m_songs[listed().last()]->key(), "1A");
}

TEST_F(HVXKeywheelFilterTest, BitrateVolumeAndYearColumnsShowTheirTransformedTexts) {
    // The rows sit on the edges of the formatting. 127500 is 127.5 kbps and rounds up to 128,
    // while 400 rounds to nothing and shows no text. A volume of -12.25 lies halfway and is
    // expected as -12.2. Years of zero or below stay blank, but a volume of zero is shown.
    const struct {
        qint32 bitrate;
        float volume;
        qint16 year;
        const char* bitrateText;
        const char* volumeText;
        const char* yearText;
    } rows[] = {{320000, -7.5f, 1999, "320 kbps", "-7.5 dB", "1999"},
                {127500, 0.0f, 0, "128 kbps", "0.0 dB", ""},
                {400, -12.25f, -3, "", "-12.2 dB", ""}};
    const QAbstractItemModel& model = *m_pane->songsTableView().model();
    // Finds the column by its identifier, so the test does not depend on the order of the columns.
    const auto text = [&](int row, const char* column) {
        return model.index(row, HVXSongsTableModel::columnOf(QString::fromLatin1(column)))
            .data()
            .toString();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bitrateText);
        const auto& song = m_songs.first();
        song->setBitrate(row.bitrate);
        song->setVolume(row.volume);
        song->setYear(row.year);
        songs().rearrangeObjects();
        // The same song is changed for each row of the table, and its place is looked up again
        // after rearranging, as it may have moved.
        const int shown = int(songs().arrangedObjects().indexOf(std::shared_ptr<QObject>(song)));
        EXPECT_EQ(text(shown, "bitrate"), row.bitrateText);
        EXPECT_EQ(text(shown, "volume"), row.volumeText);
        EXPECT_EQ(text(shown, "year"), row.yearText);
    }
}

// At every size the pane gives the wheel, from the shortest pane's to the usual one, and at the
// key pop-over's, in each notation the View menu offers: no two labels' letters meet, each stays
// inside the control, each is set in readable type, and no minor key in the inner ring
// reads as a major key of the outer one.
TEST_F(HVXKeywheelFilterTest, TheLabelsKeepApartAndReadAtEverySize) {
    const qint64 notations[] = {HVXKeyNotationKeywheel, HVXKeyNotationFlatShort,
                                HVXKeyNotationSharpShort};
    // Checks one control in all three notations. labels(notation) is asked for each notation
    // directly, so the result does not hang on the one set in the defaults. The first twelve
    // labels belong to the inner ring and those from index 12 on to the outer one.
    const auto expectFitted = [&](const HVXKeywheelControl& control) {
        for (const qint64 notation : notations) {
            SCOPED_TRACE(::testing::Message()
                         << "side " << control.width() << ", notation " << notation);
            const std::vector<HVXKeywheelLabel>& labels = control.labels(notation);
            QStringList outerTexts;
            for (size_t b = 12; b < labels.size(); ++b) outerTexts << labels[b].text;
            for (size_t a = 0; a < labels.size(); ++a) {
                const HVXKeywheelLabel& label = labels[a];
                EXPECT_GE(HVXFonts::points(label.font), HVXKeywheelControl::kReadableLabelSize)
                    << label.text.toStdString();
                EXPECT_FALSE(label.text.isEmpty());
                // Compared within one notation, since the same letters may well name different
                // keys in two notations.
                if (a < 12)
                    EXPECT_FALSE(outerTexts.contains(label.text)) << label.text.toStdString();
                EXPECT_TRUE(QRectF(control.rect()).contains(label.box)) << label.text.toStdString();
                // Starting after a compares each pair once and no label with itself. Boxes that
                // merely share an edge do not count as intersecting in QRectF.
                for (size_t b = a + 1; b < labels.size(); ++b) {
                    EXPECT_FALSE(label.box.intersects(labels[b].box))
                        << label.text.toStdString() << " and " << labels[b].text.toStdString();
                }
            }
        }
    };
    // The picture follows the notation in the standard defaults, so it is set before each shot.
    // The last one stays in force until TearDown puts it back to 0.
    const auto shoot = [&](const QString& size) {
        for (const qint64 notation : notations) {
            HVXUserDefaults::standardUserDefaults().setInteger(HVXKeyViewOptionKey, notation);
            HVXSaveScreenshotsInBothLooks(
                m_pane->keywheelView(),
                QStringLiteral("keywheel-%1-notation-%2").arg(size).arg(notation));
        }
    };

    // The pane's own wheel, in the shortest pane and at rest.
    m_pane->resize(1180, 200);
    // The wheel gets its size from the pane's layout, which may run only after the resize, so the
    // test waits for the expected width before it measures labels.
    QTRY_COMPARE(wheel().width(), HVXBrowsePaneView::kSmallestKeywheelSize);
    expectFitted(wheel());
    shoot(QStringLiteral("smallest"));
    m_pane->resize(1180, 1000);
    QTRY_COMPARE(wheel().width(), HVXBrowsePaneView::kKeywheelSize);
    expectFitted(wheel());
    shoot(QStringLiteral("default"));

    // Every size between, and the pop-over's.
    const auto popover = HVXViewController::viewController<HVXSegmentKeySelectorViewController>();
    // Called for its effect, as the result is dropped: the view has to be there before its wheel
    // is asked for.
    popover->view();
    ASSERT_TRUE(popover->keywheelWheel());
    // The pop-over's side comes first, then every whole pixel from the smallest side up to one
    // below kKeywheelSize, which was checked above on the pane's own wheel.
    QList<int> sides{popover->keywheelWheel()->width()};
    for (int side = HVXBrowsePaneView::kSmallestKeywheelSize;
         side < HVXBrowsePaneView::kKeywheelSize; ++side)
        sides.append(side);
    HVXKeywheelControl probe;
    for (const int side : sides) {
        probe.resize(side, side);
        // The probe is not shown, and Qt holds back the resize event of a hidden widget until it
        // is, so the geometry is updated by hand after each resize.
        probe.updateGeometry();
        expectFitted(probe);
    }
}
