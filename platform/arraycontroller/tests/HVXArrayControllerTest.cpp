#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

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
