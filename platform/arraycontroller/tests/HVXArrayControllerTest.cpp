#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "platform/arraycontroller/HVXArrayController.h"
#include "platform/arraycontroller/HVXArrayTableModel.h"
#include "platform/arraycontroller/tests/HVXTestRow.h"

namespace {

using Op = HVXPredicate::Operator;

class HVXArrayControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, tempo] : std::initializer_list<std::pair<QString, QVariant>>{
                 {"b", 128.0}, {"A", 90.0}, {"c", QVariant()}, {"d", 128.0}}) {
            rows.append(std::make_shared<HVXTestRow>(name, tempo));
        }
        controller.setContent({rows.begin(), rows.end()});
    }

    QStringList arrangedNames() const {
        QStringList names;
        for (const auto& object : controller.arrangedObjects()) {
            names << static_cast<HVXTestRow*>(object.get())->name;
        }
        return names;
    }

    QList<std::shared_ptr<HVXTestRow>> rows;
    HVXArrayController controller;
};

}  // namespace

TEST_F(HVXArrayControllerTest, SortsByKeysInTurnWithNilFirstAndTextsIgnoringCase) {
    const struct {
        QList<HVXSortDescriptor> keys;
        QStringList expected;
    } cases[] = {
        {{}, {"b", "A", "c", "d"}},
        {{{"name", true}}, {"A", "b", "c", "d"}},
        {{{"tempo", true}, {"name", false}}, {"c", "A", "d", "b"}},
        {{{"tempo", false}}, {"b", "d", "A", "c"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected.join(' ').toStdString());
        controller.setSortDescriptors(row.keys);
        EXPECT_EQ(arrangedNames(), row.expected);
    }
}

TEST_F(HVXArrayControllerTest, FilterReadsKeyPathsThroughChildObjects) {
    rows[2]->childRow = std::make_shared<HVXTestRow>("House", QVariant());
    controller.setFilterPredicate(HVXPredicate::orPredicate(
        {HVXPredicate::compare("tempo", Op::Between, QVariantList{127.5, 128.499}),
         HVXPredicate::compare("child.name", Op::Contains, "hous",
                               HVXPredicate::CaseInsensitive)}));
    EXPECT_EQ(arrangedNames(), (QStringList{"b", "c", "d"}));
    controller.setFilterPredicate(std::nullopt);
    EXPECT_EQ(arrangedNames().size(), 4);
}

TEST_F(HVXArrayControllerTest, SelectionFollowsItsObjectsAcrossRearranging) {
    QSignalSpy selectionSpy(&controller, &HVXArrayController::selectionChanged);
    controller.setSelectionIndexes({3, 0, 0, 9, -1});
    EXPECT_EQ(controller.selectionIndexes(), (QList<int>{0, 3}));
    controller.setSortDescriptors({{"name", false}});  // d c b A
    EXPECT_EQ(controller.selectionIndexes(), (QList<int>{0, 2}));
    controller.setFilterPredicate(HVXPredicate::compare("name", Op::Equal, "b"));
    EXPECT_EQ(controller.selectedObjects(), (QList<HVXArrayController::Object>{rows[0]}));
    EXPECT_EQ(selectionSpy.count(), 3);
}

TEST_F(HVXArrayControllerTest, TableModelAndSelectionModelFollowTheController) {
    HVXArrayTableModel model(&controller, {{"Name", "name"}, {"Tempo", "tempo"}});
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Tempo");
    EXPECT_EQ(model.data(model.index(0, 1)).toDouble(), 128.0);

    controller.setSelectionIndexes({1});
    EXPECT_EQ(model.selectionModel()->selectedRows(), (QModelIndexList{model.index(1, 0)}));

    model.selectionModel()->select(model.index(3, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(controller.selectedObjects(), (QList<HVXArrayController::Object>{rows[3]}));

    controller.setSortDescriptors({{"name", true}});
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "A");
    EXPECT_EQ(model.selectionModel()->selectedRows(), (QModelIndexList{model.index(3, 0)}));
}

namespace {

// Opens the re-arrangement of changed objects to the test.
class HVXChangedObjectsController : public HVXArrayController {
public:
    using HVXArrayController::addContentObjects;
    using HVXArrayController::contentRows;
    using HVXArrayController::forgetSortValuesOf;
    using HVXArrayController::rearrangeChangedObjects;
    using HVXArrayController::removeContentObjects;

    // Forgets the sort values of changed objects, then re-places them all in one call, or one a
    // call as when each call's time is over.
    void rearrange(QList<const QObject*> changed, bool oneACall) {
        forgetSortValuesOf(changed);
        while (!changed.isEmpty()) {
            const qsizetype before = changed.size();
            rearrangeChangedObjects(changed,
                                    oneACall ? QDeadlineTimer(0) : QDeadlineTimer::Forever);
            ASSERT_EQ(changed.size(), oneACall ? before - 1 : 0);
        }
    }
};

const HVXPredicate kFastEnough = HVXPredicate::compare("tempo", Op::GreaterOrEqual, 100.0);

// One of a few tempos from 95 on, or nil, picked at random among choices.
QVariant someTempo(std::mt19937& random, unsigned choices) {
    const int pick = int(random() % choices);
    return pick == 0 ? QVariant() : QVariant(90.0 + 5.0 * pick);
}

// Rows named by their index modulo names, each with a tempo picked at random.
QList<std::shared_ptr<HVXTestRow>> rowsOfSomeTempos(std::mt19937& random, int count, int names,
                                                    unsigned choices) {
    QList<std::shared_ptr<HVXTestRow>> rows;
    for (int i = 0; i < count; ++i)
        rows.append(
            std::make_shared<HVXTestRow>(QString::number(i % names), someTempo(random, choices)));
    return rows;
}

// The rows the table's selection model holds selected, in order.
QList<int> selectedModelRows(HVXArrayTableModel& model) {
    QList<int> rows;
    for (const QModelIndex& index : model.selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Whether the controller shows what a full arrangement of its content shows, with the objects of
// selected that a full arrangement shows selected.
::testing::AssertionResult showsAsAFullArrangement(
    const HVXArrayController& controller, const QList<std::shared_ptr<HVXTestRow>>& selected) {
    HVXArrayController full;
    full.setContent(controller.content());
    full.setSortDescriptors(controller.sortDescriptors());
    full.setFilterPredicate(controller.filterPredicate());
    if (controller.arrangedObjects() != full.arrangedObjects())
        return ::testing::AssertionFailure() << "the rows differ";
    QList<HVXArrayController::Object> stillSelected;
    for (const auto& row : selected) {
        if (full.arrangedObjects().contains(row)) stillSelected.append(row);
    }
    const QList<HVXArrayController::Object> selectedNow = controller.selectedObjects();
    if (selectedNow.size() != stillSelected.size() ||
        !std::all_of(stillSelected.begin(), stillSelected.end(),
                     [&](const auto& row) { return selectedNow.contains(row); }))
        return ::testing::AssertionFailure() << "the selection differs";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(HVXArrayControllerChangedObjectsTest, PlacesChangedObjectsAsAFullRearrangementWould) {
    const struct {
        const char* name;
        // Rows whose tempo changes, and to what.
        QList<std::pair<int, QVariant>> changes;
    } cases[] = {
        {"one leaves the filter", {{1, 80.0}}},
        {"one joins", {{0, 125.0}}},
        {"one joins among equal values, in content order", {{4, 128.0}}},
        {"one moves to the end", {{2, 150.0}}},
        {"several at once, one to nil", {{0, 128.0}, {1, QVariant()}, {3, 101.0}, {7, 99.0}}},
        {"two join at the same place", {{0, 110.0}, {4, 110.0}}},
        // The second goes by the first's new value, which moved no row.
        {"one keeps its place with a new value, one goes next to it", {{6, 105.0}, {0, 104.0}}},
    };
    const QVariantList tempos = {90.0, 128.0, 110.0, 128.0, 95.0, 140.0, 100.0, 128.0};
    const QList<QList<HVXSortDescriptor>> orders = {
        {}, {{"tempo", true}}, {{"tempo", false}, {"name", true}}};
    for (const auto& row : cases) {
        for (const auto& order : orders) {
            for (const bool oneACall : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1, %2 sort keys, %3")
                                 .arg(row.name)
                                 .arg(order.size())
                                 .arg(oneACall ? "one a call" : "all in one call")
                                 .toStdString());
                QList<std::shared_ptr<HVXTestRow>> rows;
                QList<HVXArrayController::Object> content;
                for (qsizetype i = 0; i < tempos.size(); ++i) {
                    rows.append(std::make_shared<HVXTestRow>(QString::number(i), tempos[i]));
                    content.append(rows.last());
                }
                HVXChangedObjectsController controller;
                controller.setContent(content);
                controller.setSortDescriptors(order);
                controller.setFilterPredicate(kFastEnough);
                controller.setSelectedObjects({rows[3], rows[6]});

                QList<const QObject*> changed = {nullptr, &controller};  // not in the content
                for (const auto& [index, tempo] : row.changes) {
                    rows[index]->tempo = tempo;
                    changed.append(rows[index].get());
                    // Each changed row is placed as soon as it changes, one a call.
                    if (oneACall) controller.rearrange(std::exchange(changed, {}), true);
                }
                controller.rearrange(changed, oneACall);
                EXPECT_TRUE(showsAsAFullArrangement(controller, {rows[3], rows[6]}));
            }
        }
    }
}

// Many rows of few tempos change, some twice, while earlier changes are still being placed a few
// at a time; the rows not reached yet keep the places of their old values meanwhile.
TEST(HVXArrayControllerChangedObjectsTest, ChangesSpreadOverCallsEndAsAFullRearrangement) {
    std::mt19937 random(76);
    const auto tempo = [&] { return someTempo(random, 12); };
    QList<std::shared_ptr<HVXTestRow>> rows;
    QList<HVXArrayController::Object> content;
    for (int i = 0; i < 300; ++i) {
        rows.append(std::make_shared<HVXTestRow>(QString::number(i % 17), tempo()));
        content.append(rows.last());
    }
    const QList<std::shared_ptr<HVXTestRow>> selected = {rows[5], rows[77], rows[150], rows[299]};
    for (const auto& order :
         QList<QList<HVXSortDescriptor>>{{{"tempo", true}}, {{"name", false}, {"tempo", true}}}) {
        SCOPED_TRACE(order.size());
        HVXChangedObjectsController controller;
        controller.setContent(content);
        controller.setSortDescriptors(order);
        controller.setFilterPredicate(kFastEnough);
        controller.setSelectedObjects({selected.begin(), selected.end()});
        QList<const QObject*> changed;
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < 8; ++i) {
                const auto& row = rows[qsizetype(random() % rows.size())];
                row->tempo = tempo();
                controller.forgetSortValuesOf({row.get()});
                changed.append(row.get());
            }
            for (int call = 0; call < 5 && !changed.isEmpty(); ++call) {
                controller.rearrangeChangedObjects(changed, QDeadlineTimer(0));
            }
        }
        controller.rearrange(changed, false);
        EXPECT_TRUE(showsAsAFullArrangement(controller, selected));
    }
}

TEST_F(HVXArrayControllerTest, ChangedObjectsThatMoveNoRowAnnounceNothing) {
    HVXChangedObjectsController changes;
    changes.setContent({rows.begin(), rows.end()});
    changes.setSortDescriptors({{"tempo", true}});
    QSignalSpy arranged(&changes, &HVXArrayController::arrangedObjectsChanged);
    QSignalSpy moved(&changes, &HVXArrayController::arrangedObjectMoved);
    rows[0]->tempo = 129.0;  // c A b d becomes c A d b: b moves on its own
    changes.rearrange({rows[0].get()}, false);
    EXPECT_EQ(arranged.count(), 0);
    EXPECT_EQ(moved.count(), 1);
    rows[0]->tempo = 130.0;  // b stays last
    changes.rearrange({rows[0].get()}, false);
    EXPECT_EQ(arranged.count() + moved.count(), 1);
}

// Values arriving for a few rows of a long list at once (the rows on screen, from the top of the
// order to its end) place them in one announced change, not a move of the list for each.
TEST(HVXArrayControllerChangedObjectsTest, ABatchOfChangedValuesIsAnnouncedOnce) {
    QList<std::shared_ptr<HVXTestRow>> rows;
    QList<HVXArrayController::Object> content;
    for (int i = 0; i < 1000; ++i) {
        rows.append(std::make_shared<HVXTestRow>(QString::number(i), 100.0 + i % 7));
        content.append(rows.last());
    }
    HVXChangedObjectsController controller;
    controller.setContent(content);
    controller.setSortDescriptors({{"tempo", false}, {"name", true}});
    const QList<std::shared_ptr<HVXTestRow>> selected = {rows[6], rows[500]};
    controller.setSelectedObjects({selected.begin(), selected.end()});
    QList<const QObject*> changed;
    for (qsizetype top = 0; top < 30; ++top) {
        auto* row = static_cast<HVXTestRow*>(controller.arrangedObjects()[top].get());
        row->tempo = top % 3 == 0 ? QVariant() : QVariant(100.0);
        changed.append(row);
    }
    QSignalSpy arranged(&controller, &HVXArrayController::arrangedObjectsChanged);
    QSignalSpy moved(&controller, &HVXArrayController::arrangedObjectMoved);
    controller.rearrange(changed, false);
    EXPECT_EQ(arranged.count(), 1);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_TRUE(showsAsAFullArrangement(controller, selected));
}

// Filters change over the content's kept order while rows change between them: values the order
// reads (placed again, the order forgotten), values only the filter reads (placed again, the
// order kept), or values changed with a full re-arrangement after. Each step shows what a full
// arrangement shows.
TEST(HVXArrayControllerChangedObjectsTest, FiltersOverTheKeptOrderShowAsAFullArrangement) {
    std::mt19937 random(87);
    const auto tempo = [&] { return someTempo(random, 9); };
    const QStringList names = {"a", "ab", "B", "ba", "c", "Ca", "d"};
    const auto name = [&] { return names[qsizetype(random() % names.size())]; };
    const auto filter = [&]() -> std::optional<HVXPredicate> {
        switch (random() % 4) {
            case 0:
                return std::nullopt;
            case 1:
                return HVXPredicate::compare("tempo", Op::GreaterOrEqual,
                                             90.0 + 5.0 * (random() % 9));
            default:
                return HVXPredicate::compare("name", Op::BeginsWith, name(),
                                             HVXPredicate::CaseInsensitive);
        }
    };
    QList<std::shared_ptr<HVXTestRow>> rows;
    QList<HVXArrayController::Object> content;
    for (int i = 0; i < 200; ++i) {
        rows.append(std::make_shared<HVXTestRow>(name(), tempo()));
        content.append(rows.last());
    }
    const QList<std::shared_ptr<HVXTestRow>> selected = {rows[3], rows[90], rows[199]};
    for (const auto& order :
         QList<QList<HVXSortDescriptor>>{{}, {{"tempo", true}}, {{"tempo", false}}}) {
        SCOPED_TRACE(order.size());
        HVXChangedObjectsController controller;
        controller.setContent(content);
        controller.setSortDescriptors(order);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(step);
            // A hidden row leaves the selection and comes back unselected: each step starts from
            // the same selection, and only its shown rows stay selected.
            controller.setSelectedObjects({selected.begin(), selected.end()});
            QList<std::shared_ptr<HVXTestRow>> selectedNow;
            for (const auto& row : selected) {
                if (controller.arrangedObjects().contains(row)) selectedNow.append(row);
            }
            QList<const QObject*> changed;
            // Re-placed at once, re-placed with the sort values they had, arranged again whole,
            // or placed again in the kept order only by the next filter.
            const int kind = int(random() % 4);
            for (int i = 0; i < 5; ++i) {
                const auto& row = rows[qsizetype(random() % rows.size())];
                if (kind == 1) {
                    row->name = name();
                } else {
                    row->tempo = tempo();
                }
                changed.append(row.get());
            }
            if (kind == 0) controller.rearrange(changed, false);
            if (kind == 1) controller.rearrangeChangedObjects(changed);
            if (kind == 2) controller.rearrangeObjects();
            if (kind == 3) {
                controller.forgetSortValuesOf(changed);
            } else {
                ASSERT_TRUE(showsAsAFullArrangement(controller, selectedNow));
            }
            selectedNow.removeIf(
                [&](const auto& row) { return !controller.arrangedObjects().contains(row); });
            controller.setFilterPredicate(filter());
            ASSERT_TRUE(showsAsAFullArrangement(controller, selectedNow));
        }
    }
}

// A content drawn from the previous one takes its order from it: rows of equal values follow the
// new content's order, rows whose values changed unseen before are placed by their new values,
// a few objects from elsewhere are placed among the others, and a content with many, or with an
// object held twice, is sorted whole.
TEST(HVXArrayControllerChangedObjectsTest, AContentDrawnFromThePreviousShowsAsAFullArrangement) {
    std::mt19937 random(10);
    QList<std::shared_ptr<HVXTestRow>> rows;
    QList<HVXArrayController::Object> library;
    for (int i = 0; i < 300; ++i) {
        const int pick = int(random() % 12);
        rows.append(
            std::make_shared<HVXTestRow>(QStringLiteral("song %1").arg(random() % 40),
                                         pick == 0 ? QVariant() : QVariant(90.0 + 5.0 * pick)));
        library.append(rows.last());
    }
    const auto drawn = [&](int every, bool reversed) {
        QList<HVXArrayController::Object> part;
        for (qsizetype i = 0; i < library.size(); i += every) part.append(library[i]);
        if (reversed) std::reverse(part.begin(), part.end());
        return part;
    };
    const auto stranger = std::make_shared<HVXTestRow>("stranger", 100.0);
    const auto strangers = [&](int count) {
        QList<HVXArrayController::Object> made;
        for (int i = 0; i < count; ++i) {
            made.append(std::make_shared<HVXTestRow>(QStringLiteral("song %1").arg(i % 40),
                                                     i % 4 == 0 ? QVariant() : QVariant(95.0 + i)));
        }
        return made;
    };
    const struct {
        const char* name;
        QList<HVXArrayController::Object> content;
        bool changesAValueFirst;
    } cases[] = {
        {"every third row", drawn(3, false), false},
        {"every other row, backwards", drawn(2, true), false},
        {"the same rows", library, false},
        {"after a change not yet placed", drawn(3, true), true},
        {"with a row from elsewhere", drawn(5, false) << stranger, false},
        {"the same rows with a few added", strangers(3) + library + strangers(5), false},
        {"with many rows from elsewhere", drawn(5, false) + strangers(30), false},
        {"with a row held twice", drawn(5, false) << library[5], false},
    };
    for (const auto& order : QList<QList<HVXSortDescriptor>>{
             {{"tempo", true}}, {{"name", false}, {"tempo", true}}, {}}) {
        for (const auto& step : cases) {
            SCOPED_TRACE(step.name);
            HVXChangedObjectsController controller;
            controller.setSortDescriptors(order);
            controller.setContent(library);
            if (step.changesAValueFirst) {
                rows[6]->tempo = 300.0;
                controller.forgetSortValuesOf({rows[6].get()});
            }
            const QList<std::shared_ptr<HVXTestRow>> selected = {rows[3], rows[6]};
            controller.setSelectedObjects({selected.begin(), selected.end()});
            controller.setContent(step.content);
            EXPECT_TRUE(showsAsAFullArrangement(controller, selected));
            rows[6]->tempo = 120.0;
        }
    }
}

// Counts the sort values it reads, and opens the sorted content set aside to the test.
class HVXSetAsideController : public HVXChangedObjectsController {
public:
    using HVXArrayController::forgetSetAside;
    using HVXArrayController::forgetSetAsideSortValuesOf;

    mutable int valuesRead = 0;

protected:
    QVariant sortValue(const QObject& object, const QString& key) const override {
        ++valuesRead;
        return HVXArrayController::sortValue(object, key);
    }
};

// A content left for a part of it (the library for a collection) and shown again shows as a full
// arrangement would, reading again only the values of rows that changed meanwhile, in the part or
// out of it; an order chosen meanwhile, or the set-aside content let go, sorts it anew.
TEST(HVXArrayControllerChangedObjectsTest, AContentShownAgainAfterAPartOfItReadsOnlyChangedRows) {
    QList<std::shared_ptr<HVXTestRow>> rows;
    QList<HVXArrayController::Object> library;
    for (int i = 0; i < 300; ++i) {
        rows.append(
            std::make_shared<HVXTestRow>(QStringLiteral("song %1").arg(i % 40),
                                         i % 7 == 0 ? QVariant() : QVariant(90.0 + i % 50)));
        library.append(rows.last());
    }
    const auto everyNth = [&](int every) {
        QList<HVXArrayController::Object> part;
        for (qsizetype i = 0; i < library.size(); i += every) part.append(library[i]);
        return part;
    };
    constexpr int kAnyNumber = std::numeric_limits<int>::max();
    const struct {
        const char* name;
        std::function<void(HVXSetAsideController&)> meanwhile;
        int mostValuesRead;
    } cases[] = {
        {"nothing changed", [](auto&) {}, 0},
        {"a smaller part shown next", [&](auto& c) { c.setContent(everyNth(9)); }, 0},
        {"a row of the part changed",
         [&](auto& c) {
             rows[3]->tempo = 300.0;
             c.forgetSortValuesOf({rows[3].get()});
         },
         2},
        {"a row out of the part changed",
         [&](auto& c) {
             rows[4]->tempo = 10.0;
             c.forgetSetAsideSortValuesOf({rows[4].get()});
         },
         1},
        {"another order chosen",
         [](auto& c) {
             c.setSortDescriptors({{"name", false}, {"tempo", true}});
         },
         kAnyNumber},
        {"the set-aside content let go", [](auto& c) { c.forgetSetAside(); }, kAnyNumber},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        HVXSetAsideController controller;
        controller.setSortDescriptors({{"tempo", true}});
        controller.setContent(library);
        controller.setContent(everyNth(3));
        step.meanwhile(controller);
        controller.valuesRead = 0;
        controller.setContent(library);
        EXPECT_LE(controller.valuesRead, step.mostValuesRead);
        EXPECT_TRUE(showsAsAFullArrangement(controller, {}));
        rows[3]->tempo = 93.0;
        rows[4]->tempo = 94.0;
    }
}

// Select All in the table makes one range; the controller holds every row, and the selection
// model takes the controller's selection back as one range a run of rows.
TEST_F(HVXArrayControllerTest, ASelectionOfRunsOfRowsIsOneRangeARun) {
    HVXArrayTableModel model(&controller, {{"Name", "name"}, {"Tempo", "tempo"}});
    HVXRowSelectionModel& selection = *model.selectionModel();
    selection.select(QItemSelection(model.index(0, 0), model.index(3, 1)),
                     QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(controller.selectionIndexes(), (QList<int>{0, 1, 2, 3}));
    controller.setSelectionIndexes({0, 1, 3});
    EXPECT_EQ(selection.selectedRanges().ranges(),
              (std::vector<HVXRowRanges::Range>{{0, 1}, {3, 3}}));
    EXPECT_EQ(selection.selectedRowCount(), 3);
}

// Objects joining the content one at a time, between changes of values and of filters, each take
// their place on their own: the table's model is told of one inserted row each, never reset, and
// its selection moves with the controller's.
TEST(HVXArrayControllerChangedObjectsTest, ObjectsAddedOneByOneShowAsAFullArrangement) {
    std::mt19937 random(31);
    const auto tempo = [&] { return someTempo(random, 9); };
    const QList<std::shared_ptr<HVXTestRow>> rows = rowsOfSomeTempos(random, 120, 13, 9);
    for (const auto& order : QList<QList<HVXSortDescriptor>>{
             {}, {{"tempo", true}}, {{"name", false}, {"tempo", true}}}) {
        SCOPED_TRACE(order.size());
        HVXChangedObjectsController controller;
        HVXArrayTableModel model(&controller, {{"Name", "name"}});
        controller.setContent({rows.begin(), rows.begin() + 40});
        controller.setSortDescriptors(order);
        controller.setFilterPredicate(kFastEnough);
        const QList<std::shared_ptr<HVXTestRow>> selected = {rows[2], rows[17], rows[39]};
        controller.setSelectedObjects({selected.begin(), selected.end()});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        int shownAdded = 0;
        for (qsizetype i = 40; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const qsizetype resetsBefore = resets.count();
            controller.addContentObjects({rows[i], rows[i - 1]});  // the second is held already
            EXPECT_EQ(resets.count(), resetsBefore);
            shownAdded += rows[i]->tempo.toDouble() >= 100.0;
            if (i % 10 == 0) {
                // A shown row changes its value and is placed again, with the others' kept.
                rows[i - 20]->tempo = tempo();
                QList<const QObject*> changed{rows[i - 20].get()};
                controller.forgetSortValuesOf(changed);
                controller.rearrangeChangedObjects(changed);
            }
            ASSERT_TRUE(showsAsAFullArrangement(controller, selected));
        }
        EXPECT_EQ(controller.content().size(), rows.size());
        EXPECT_EQ(inserted.count(), shownAdded);
        EXPECT_EQ(selectedModelRows(model), controller.selectionIndexes());
        // A new filter reads the order the added rows were merged into; rows it shows again come
        // back unselected.
        QList<std::shared_ptr<HVXTestRow>> selectedNow;
        for (const auto& row : selected)
            if (controller.selectedObjects().contains(row)) selectedNow.append(row);
        controller.setFilterPredicate(std::nullopt);
        EXPECT_TRUE(showsAsAFullArrangement(controller, selectedNow));
    }
}

// Objects leaving the content, between arrivals, changes of values and of filters, leave the
// others in their order and selection as a full arrangement shows them, and what was kept for the
// rows that stay (their values, their places) serves the next changes.
TEST(HVXArrayControllerChangedObjectsTest, ObjectsRemovedLeaveTheOthersAsAFullArrangement) {
    std::mt19937 random(47);
    const auto tempo = [&] { return someTempo(random, 9); };
    const QList<std::shared_ptr<HVXTestRow>> rows = rowsOfSomeTempos(random, 160, 11, 9);
    const auto stranger = std::make_shared<HVXTestRow>(QStringLiteral("x"), 120.0);
    for (const auto& order : QList<QList<HVXSortDescriptor>>{
             {}, {{"tempo", true}}, {{"name", false}, {"tempo", true}}}) {
        SCOPED_TRACE(order.size());
        HVXChangedObjectsController controller;
        HVXArrayTableModel model(&controller, {{"Name", "name"}});
        controller.setContent({rows.begin(), rows.begin() + 120});
        controller.setSortDescriptors(order);
        controller.setFilterPredicate(kFastEnough);
        QList<std::shared_ptr<HVXTestRow>> selected = {rows[2], rows[17], rows[40], rows[41],
                                                       rows[99]};
        controller.setSelectedObjects({selected.begin(), selected.end()});
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            // Two rows of the content (selected or hidden ones among them) and one it never held.
            QList<const QObject*> leaving{stranger.get()};
            for (int i = 0; i < 2; ++i) {
                const qsizetype at = qsizetype(random() % quint32(controller.content().size()));
                leaving.append(controller.content()[at].get());
            }
            controller.removeContentObjects(leaving);
            for (const QObject* row : leaving) ASSERT_FALSE(controller.contentRows().contains(row));
            ASSERT_TRUE(showsAsAFullArrangement(controller, selected));
            if (step % 4 == 1) controller.addContentObjects({rows[120 + step]});
            if (step % 4 == 2) {
                // A row that stays changes its value and is placed again among the others.
                const auto& changed = controller.content()[step % controller.content().size()];
                std::static_pointer_cast<HVXTestRow>(changed)->tempo = tempo();
                QList<const QObject*> moved{changed.get()};
                controller.forgetSortValuesOf(moved);
                controller.rearrangeChangedObjects(moved);
            }
            if (step % 4 == 3) {
                controller.setFilterPredicate(step % 8 == 3 ? std::optional<HVXPredicate>()
                                                            : kFastEnough);
                // Rows a filter hid and shows again come back unselected.
                selected.removeIf(
                    [&](const auto& row) { return !controller.selectedObjects().contains(row); });
            }
            ASSERT_TRUE(showsAsAFullArrangement(controller, selected));
        }
        EXPECT_EQ(selectedModelRows(model), controller.selectionIndexes());
        EXPECT_EQ(model.rowCount(), controller.arrangedObjects().size());
    }
}

namespace {

// Sorts every content off the main thread, reading a few hundred rows' values at a turn unless
// given more time.
class HVXBackgroundSortController : public HVXChangedObjectsController {
public:
    explicit HVXBackgroundSortController(int readingPerTurnMs = 0) {
        setSortsOffMainThreadFrom(0);
        setSortReadingPerTurn(readingPerTurnMs);
    }

    // Serves the main loop until the sort asked for last is shown.
    ::testing::AssertionResult sorted() {
        if (!QTest::qWaitFor([&] { return !isSorting(); }, 60000))
            return ::testing::AssertionFailure() << "still sorting";
        const QList<HVXSortDescriptor>& shown = arrangedSortDescriptors();
        const bool same = std::equal(shown.begin(), shown.end(), sortDescriptors().begin(),
                                     sortDescriptors().end(), [](const auto& a, const auto& b) {
                                         return a.key == b.key && a.ascending == b.ascending;
                                     });
        if (!same) return ::testing::AssertionFailure() << "shown in another order";
        return ::testing::AssertionSuccess();
    }
};

QStringList namesOf(const QList<HVXArrayController::Object>& objects) {
    QStringList names;
    for (const auto& object : objects) names << static_cast<HVXTestRow*>(object.get())->name;
    return names;
}

}  // namespace

// Ties keep the content's order, nil and empty texts come first, texts compare case-folded by
// their code units, whether the list sorts at once or off the main thread.
TEST(HVXArrayControllerBackgroundSortTest, SortsAsASortAtOnceDoes) {
    const QList<std::pair<QString, QVariant>> values = {
        {"éclair", 120.0}, {"Zoe", QVariant()}, {"b", 90.0},     {QString(), 120.0},
        {"Eclair", 90.0},  {"zoë", 120.0},      {"", 90.0},      {"B", QVariant()},
        {"straße", 80.0},  {"STRASSE", 80.0},   {"日本", 120.0}, {"b", 80.0},
    };
    QList<HVXArrayController::Object> content;
    for (const auto& [name, tempo] : values)
        content.append(std::make_shared<HVXTestRow>(name, tempo));
    const struct {
        QList<HVXSortDescriptor> order;
        QStringList expected;
    } cases[] = {
        {{{"name", true}},
         {"", "", "b", "B", "b", "Eclair", "STRASSE", "straße", "Zoe", "zoë", "éclair", "日本"}},
        {{{"name", false}},
         {"日本", "éclair", "zoë", "Zoe", "straße", "STRASSE", "Eclair", "b", "B", "b", "", ""}},
        {{{"tempo", false}, {"name", true}},
         {"", "zoë", "éclair", "日本", "", "b", "Eclair", "b", "STRASSE", "straße", "B", "Zoe"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected.join(' ').toStdString());
        HVXArrayController atOnce;
        atOnce.setContent(content);
        atOnce.setSortDescriptors(row.order);
        EXPECT_EQ(namesOf(atOnce.arrangedObjects()), row.expected);
        HVXBackgroundSortController background;
        background.setContent(content);
        background.setSortDescriptors(row.order);
        ASSERT_TRUE(background.sorted());
        EXPECT_EQ(background.arrangedObjects(), atOnce.arrangedObjects());
    }
}

// Texts sharing a long beginning, differing only past their first code units, beginning one
// another, holding NULs, surrogate pairs or lone surrogates, and texts among other values, sort as
// their values compare, in both directions.
TEST(HVXArrayControllerBackgroundSortTest, TextsSortAsTheirValuesWhereverTheyDiffer) {
    const QString astral = QString::fromUtf8("\xF0\x90\x80\x80");
    const QString nul(QChar(0));
    const QList<QVariant> values = {
        "/Music/Set/01 Intro.mp3",
        "/Music/Set/01 Intro.mp3.bak",
        "/Music/Set/1",
        "/Music/Set/",
        "/Music/Set/\uFFFF",
        "/Music/Set/" + astral,
        "/Music/Set/x" + nul + "y",
        "/Music/Set/x",
        "/Music/Set/x" + nul,
        "/Music/Setaaaa1",
        "/Music/Setaaaa2",
        "/Music/SETAAAB",
        "/Music/Setaaaaaaa2",
        "/Music/Setaaaaaaa1",
        "/Music/Set/" + QString(QChar(0xD800)),
        "/Music/Set/\u00E9",
        QVariant(),
        120.0,
        "/Music/Set/01 Intro.mp3",
        90,
    };
    QList<HVXArrayController::Object> content;
    for (const QVariant& value : values)
        content.append(std::make_shared<HVXTestRow>(value.toString(), value));
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        QList<qsizetype> order(values.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const int before = HVXSortValue(values[a]).compare(HVXSortValue(values[b]));
            return ascending ? before < 0 : before > 0;
        });
        QList<HVXArrayController::Object> expected;
        for (const qsizetype row : order) expected.append(content[row]);
        HVXBackgroundSortController background;
        background.setContent(content);
        background.setSortDescriptors({{"tempo", ascending}});
        ASSERT_TRUE(background.sorted());
        EXPECT_EQ(background.arrangedObjects(), expected)
            << namesOf(background.arrangedObjects()).join(" | ").toStdString();
    }
}

// While a new order is sorted the list shows the previous one; whatever happens meanwhile, it ends
// in the order asked for last, as a full arrangement shows it, with its selection kept.
TEST(HVXArrayControllerBackgroundSortTest, ASortOvertakenEndsInTheOrderAskedForLast) {
    std::mt19937 random(96);
    const auto tempo = [&] { return someTempo(random, 10); };
    const QList<std::shared_ptr<HVXTestRow>> rows = rowsOfSomeTempos(random, 400, 23, 10);
    const QList<HVXSortDescriptor> byName = {{"name", true}};
    const QList<HVXSortDescriptor> byTempo = {{"tempo", false}, {"name", true}};
    const struct {
        const char* name;
        std::function<void(HVXBackgroundSortController&)> meanwhile;
    } cases[] = {
        {"nothing", [](auto&) {}},
        {"a newer order", [&](auto& list) { list.setSortDescriptors(byName); }},
        {"the same order again", [&](auto& list) { list.setSortDescriptors(byTempo); }},
        {"rows arrive",
         [&](auto& list) {
             list.addContentObjects({rows.begin() + 300, rows.begin() + 310});
         }},
        {"values change",
         [&](auto& list) {
             for (const int i : {5, 50, 150}) {
                 rows[i]->tempo = tempo();
                 list.forgetSortValuesOf({rows[i].get()});
             }
         }},
        {"many values change and are read anew",
         [&](auto& list) {
             for (int i = 0; i < 300; i += 3) rows[i]->tempo = tempo();
             list.rearrangeObjects();
         }},
        {"a new content",
         [&](auto& list) {
             list.setContent({rows.begin() + 100, rows.begin() + 400});
         }},
        {"rows leave",
         [&](auto& list) {
             list.removeContentObjects({rows[3].get(), rows[7].get()});
         }},
        {"a filter", [&](auto& list) { list.setFilterPredicate(kFastEnough); }},
    };
    const QList<std::shared_ptr<HVXTestRow>> selected = {rows[3], rows[99], rows[250]};
    // While the values are still being read over turns, or while they are sorted (all read at the
    // first turn).
    for (const auto& row : cases) {
        for (const int readingPerTurnMs : {0, 60000}) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(readingPerTurnMs);
            HVXBackgroundSortController list(readingPerTurnMs);
            HVXArrayTableModel model(&list, {{"Name", "name"}});
            list.setContent({rows.begin(), rows.begin() + 300});
            list.setSortDescriptors(byName);
            ASSERT_TRUE(list.sorted());
            list.setSelectedObjects({selected.begin(), selected.end()});
            const QList<HVXArrayController::Object> before = list.arrangedObjects();

            list.setSortDescriptors(byTempo);
            EXPECT_TRUE(list.isSorting());
            EXPECT_EQ(list.arrangedObjects(), before);
            row.meanwhile(list);
            ASSERT_TRUE(list.sorted());
            EXPECT_TRUE(showsAsAFullArrangement(list, selected));
            EXPECT_EQ(selectedModelRows(model), list.selectionIndexes());
        }
    }
}

// Values kept from one sort serve the next by the same key until their row changes.
TEST(HVXArrayControllerBackgroundSortTest, KeptValuesGiveWayToChangedOnes) {
    QList<std::shared_ptr<HVXTestRow>> rows;
    for (int i = 0; i < 50; ++i)
        rows.append(std::make_shared<HVXTestRow>(QString::number(i % 7), 100.0 + i));
    HVXBackgroundSortController list;
    list.setContent({rows.begin(), rows.end()});
    list.setSortDescriptors({{"tempo", true}});
    ASSERT_TRUE(list.sorted());
    list.setSortDescriptors({{"name", true}});
    ASSERT_TRUE(list.sorted());
    rows[10]->tempo = 1.0;
    list.forgetSortValuesOf({rows[10].get()});
    rows[20]->tempo = 500.0;  // unannounced: read anew only with every value
    list.setSortDescriptors({{"tempo", true}});
    ASSERT_TRUE(list.sorted());
    EXPECT_EQ(list.arrangedObjects().first(), rows[10]);
    EXPECT_EQ(list.arrangedObjects().last(), rows[49]);
    list.rearrangeObjects();
    EXPECT_EQ(list.arrangedObjects().last(), rows[20]);
    // A value that changes while its sort runs is not kept as it was read.
    list.setSortDescriptors({{"name", true}});
    ASSERT_TRUE(list.sorted());
    list.setSortDescriptors({{"tempo", true}});
    rows[30]->tempo = 0.5;
    list.forgetSortValuesOf({rows[30].get()});
    ASSERT_TRUE(list.sorted());
    list.setSortDescriptors({{"name", true}});
    ASSERT_TRUE(list.sorted());
    list.setSortDescriptors({{"tempo", true}});
    ASSERT_TRUE(list.sorted());
    EXPECT_EQ(list.arrangedObjects().first(), rows[30]);
}
