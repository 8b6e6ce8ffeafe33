// The row selection model beside Qt's own over the same table: every change a view makes, and
// every change of the table's rows, leaves the same rows selected in both.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

#include "platform/arraycontroller/HVXRowSelectionModel.h"

namespace {

using Flags = QItemSelectionModel;

// Rows of numbers over three columns, whose rows can be inserted, removed, moved, sorted and
// reset as a list's rows are.
class NumberRows : public QAbstractTableModel {
public:
    explicit NumberRows(int rows) { fill(rows); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_numbers.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return role == Qt::DisplayRole ? QVariant(m_numbers.value(index.row())) : QVariant();
    }

    void insert(int at, int count) {
        beginInsertRows({}, at, at + count - 1);
        for (int i = 0; i < count; ++i) m_numbers.insert(at, m_next++ * 7 % 23);
        endInsertRows();
    }
    void remove(int first, int last) {
        beginRemoveRows({}, first, last);
        m_numbers.remove(first, last - first + 1);
        endRemoveRows();
    }
    void move(int first, int last, int before) {
        if (!beginMoveRows({}, first, last, {}, before)) return;
        const int count = last - first + 1;
        const QList<int> moved = m_numbers.mid(first, count);
        m_numbers.remove(first, count);
        const int at = before > last ? before - count : before;
        for (int i = 0; i < count; ++i) m_numbers.insert(at + i, moved[i]);
        endMoveRows();
    }
    // Sorted by number, equal numbers keeping their order.
    void sort(bool ascending) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> order(size_t(m_numbers.size()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int left, int right) {
            return ascending ? m_numbers[left] < m_numbers[right]
                             : m_numbers[left] > m_numbers[right];
        });
        std::vector<int> newRow(order.size());
        QList<int> sorted;
        for (size_t at = 0; at < order.size(); ++at) {
            newRow[size_t(order[at])] = int(at);
            sorted.append(m_numbers[order[at]]);
        }
        m_numbers = sorted;
        QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        for (const QModelIndex& index : from)
            to.append(this->index(newRow[size_t(index.row())], index.column()));
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    void reset(int rows) {
        beginResetModel();
        fill(rows);
        endResetModel();
    }

private:
    void fill(int rows) {
        m_numbers.clear();
        for (int row = 0; row < rows; ++row) m_numbers.append(m_next++ * 7 % 23);
    }

    QList<int> m_numbers;
    int m_next = 0;
};

// One table with Qt's selection model and the row selection model over it.
struct Pair {
    NumberRows table{40};
    QItemSelectionModel qt{&table};
    HVXRowSelectionModel rows{&table};

    // The rows from first to last, whole, under the command, in both.
    void select(int first, int last, Flags::SelectionFlags command) {
        const QItemSelection selection(table.index(first, 0), table.index(last, 0));
        qt.select(selection, command | Flags::Rows);
        rows.select(selection, command | Flags::Rows);
    }
    // The selection a controller hands back after a filter or sort: one range a run of rows.
    void selectRows(const QList<int>& selected) {
        QItemSelection selection;
        for (int row : selected) selection.select(table.index(row, 0), table.index(row, 2));
        qt.select(selection, Flags::ClearAndSelect);
        rows.setSelectedRanges(HVXRowRanges::fromRows(selected));
    }
};

// Every row selected in one and not the other, or the first differing count.
::testing::AssertionResult sameRows(const Pair& pair) {
    QList<int> differ;
    for (int row = 0; row < pair.table.rowCount(); ++row) {
        if (pair.qt.isRowSelected(row) != pair.rows.isRowSelected(row)) differ.append(row);
    }
    const qsizetype qtCount = pair.qt.selectedRows().size();
    if (differ.isEmpty() && qtCount == pair.rows.selectedRowCount() &&
        pair.qt.hasSelection() == pair.rows.hasSelection())
        return ::testing::AssertionSuccess();
    QStringList rows;
    for (int row : differ) rows << QString::number(row);
    return ::testing::AssertionFailure()
           << "rows selected in one only: " << rows.join(' ').toStdString() << "; counts "
           << qtCount << " and " << pair.rows.selectedRowCount();
}

QList<int> selectedIn(const QItemSelectionModel& qt, int rowCount) {
    QList<int> rows;
    for (int row = 0; row < rowCount; ++row) {
        if (qt.isRowSelected(row)) rows.append(row);
    }
    return rows;
}

// Runs step on the pair; a change of the selection is told with a span holding every row whose
// state changed.
::testing::AssertionResult toldOfChanges(Pair& pair, const std::function<void(Pair&)>& step) {
    const QList<int> before = selectedIn(pair.qt, pair.table.rowCount());
    QSignalSpy told(&pair.rows, &HVXRowSelectionModel::rowsSelectionChanged);
    step(pair);
    const QList<int> after = selectedIn(pair.qt, pair.table.rowCount());
    QList<int> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed));
    for (int row : changed) {
        const bool covered = std::any_of(told.begin(), told.end(), [row](const QList<QVariant>& s) {
            return s[0].toInt() <= row && row <= s[1].toInt();
        });
        if (!covered) return ::testing::AssertionFailure() << "row " << row << " was not told";
    }
    if (changed.isEmpty() && !told.isEmpty())
        return ::testing::AssertionFailure() << "a change was told of an unchanged selection";
    return ::testing::AssertionSuccess();
}

// A change of the selection, or of the table's rows (whose numbers then move: only the rows
// selected after it are compared).
struct Step {
    const char* name;
    std::function<void(Pair&)> run;
    bool changesRows = false;
};

Step click(int row) {
    return {"click", [row](Pair& p) { p.select(row, row, Flags::ClearAndSelect); }};
}
Step controlClick(int row) {
    return {"control-click", [row](Pair& p) { p.select(row, row, Flags::Toggle); }};
}
// From the anchor to the row, replacing the previous extension.
Step shiftClick(int anchor, int row) {
    return {"shift-click", [=](Pair& p) {
                p.select(std::min(anchor, row), std::max(anchor, row), Flags::SelectCurrent);
            }};
}
Step step(const char* name, std::function<void(Pair&)> run) { return {name, std::move(run)}; }
Step rowsStep(const char* name, std::function<void(Pair&)> run) {
    return {name, std::move(run), true};
}

}  // namespace

TEST(HVXRowSelectionModelTest, AnswersAsQtsSelectionModel) {
    const QList<int> everyFifthMissing = [] {
        QList<int> rows;
        for (int row = 0; row < 40; ++row) {
            if (row % 5 != 2) rows.append(row);
        }
        return rows;
    }();
    const struct {
        const char* name;
        QList<Step> steps;
    } cases[] = {
        {"control-clicks scatter and gather",
         {click(3), controlClick(7), controlClick(9), controlClick(7), controlClick(8),
          controlClick(3)}},
        {"shift-clicks extend from the anchor, each replacing the last",
         {click(10), controlClick(20), shiftClick(20, 25), shiftClick(20, 22), shiftClick(20, 15),
          controlClick(0), shiftClick(0, 4), click(6)}},
        {"a drag with Control deselects across rows, then selects",
         {click(2), shiftClick(2, 30),
          step("drag deselects",
               [](Pair& p) { p.select(10, 12, Flags::Deselect | Flags::Current); }),
          step("drag goes on", [](Pair& p) { p.select(10, 18, Flags::Deselect | Flags::Current); }),
          step("drag back", [](Pair& p) { p.select(10, 14, Flags::Deselect | Flags::Current); }),
          controlClick(16),
          step("toggle drag", [](Pair& p) { p.select(12, 20, Flags::ToggleCurrent); })}},
        {"a plain drag starts anew",
         {click(1), controlClick(5),
          step("drag", [](Pair& p) { p.select(8, 12, Flags::Clear | Flags::SelectCurrent); }),
          step("drag on", [](Pair& p) { p.select(8, 3, Flags::Clear | Flags::SelectCurrent); })}},
        {"Select All, a filter's scattered selection handed back, a click",
         {step("select all", [](Pair& p) { p.select(0, 39, Flags::ClearAndSelect); }),
          step("filter cleared", [&](Pair& p) { p.selectRows(everyFifthMissing); }),
          step("handed back again", [&](Pair& p) { p.selectRows(everyFifthMissing); }),
          controlClick(2), shiftClick(2, 9), click(30)}},
        {"whole ranges selected, deselected and toggled",
         {step("select", [](Pair& p) { p.select(5, 25, Flags::Select); }),
          step("deselect", [](Pair& p) { p.select(10, 12, Flags::Deselect); }),
          step("toggle", [](Pair& p) { p.select(8, 30, Flags::Toggle); }),
          step("clear", [](Pair& p) { p.select(0, 0, Flags::Clear); })}},
        {"rows removed around, inside and across ranges, during a shift-extension",
         {click(4), controlClick(10), shiftClick(10, 16), controlClick(30),
          rowsStep("remove inside", [](Pair& p) { p.table.remove(12, 13); }),
          rowsStep("remove across", [](Pair& p) { p.table.remove(2, 5); }),
          rowsStep("remove unselected", [](Pair& p) { p.table.remove(20, 22); }),
          shiftClick(6, 12)}},
        {"rows inserted inside and beside ranges, with an extension pending",
         {click(3), controlClick(10), shiftClick(10, 15),
          rowsStep("insert inside the extension", [](Pair& p) { p.table.insert(12, 2); }),
          rowsStep("insert at a range's start", [](Pair& p) { p.table.insert(10, 1); }),
          rowsStep("insert after a range", [](Pair& p) { p.table.insert(4, 3); }), controlClick(1),
          rowsStep("insert inside a settled range", [](Pair& p) { p.table.insert(14, 2); }),
          shiftClick(1, 8)}},
        {"rows moved down and up, in and out of ranges",
         {click(2), shiftClick(2, 6), controlClick(12), controlClick(20),
          rowsStep("down", [](Pair& p) { p.table.move(3, 5, 15); }),
          rowsStep("up", [](Pair& p) { p.table.move(18, 21, 1); }),
          rowsStep("one row down past a range", [](Pair& p) { p.table.move(0, 0, 30); }),
          shiftClick(12, 16)}},
        {"sorts keep each row's state, with an extension pending",
         {click(5), controlClick(9), shiftClick(9, 14), controlClick(33),
          rowsStep("sort", [](Pair& p) { p.table.sort(true); }),
          rowsStep("sort back", [](Pair& p) { p.table.sort(false); }), shiftClick(9, 3)}},
        {"Select All survives a sort; a reset clears",
         {step("select all", [](Pair& p) { p.select(0, 39, Flags::ClearAndSelect); }),
          rowsStep("sort", [](Pair& p) { p.table.sort(true); }),
          rowsStep("reset", [](Pair& p) { p.table.reset(12); }), click(4)}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Pair pair;
        for (const Step& one : each.steps) {
            SCOPED_TRACE(one.name);
            if (one.changesRows) {
                one.run(pair);
            } else {
                EXPECT_TRUE(toldOfChanges(pair, one.run));
            }
            EXPECT_TRUE(sameRows(pair));
        }
    }
}

// A long walk of random changes, of the selection and of the rows, never parts the two.
TEST(HVXRowSelectionModelTest, RandomChangesNeverPartFromQt) {
    std::mt19937 random(115);
    const Flags::SelectionFlags commands[] = {
        Flags::ClearAndSelect, Flags::Select,
        Flags::Deselect,       Flags::Toggle,
        Flags::SelectCurrent,  Flags::Deselect | Flags::Current,
        Flags::ToggleCurrent,  Flags::Clear | Flags::SelectCurrent};
    Pair pair;
    for (int turn = 0; turn < 3000; ++turn) {
        SCOPED_TRACE(turn);
        const int rows = pair.table.rowCount();
        const auto anyRow = [&] { return int(random() % unsigned(std::max(rows, 1))); };
        const int first = anyRow();
        const int last = std::min(rows - 1, first + int(random() % 6));
        const unsigned pick = random() % 20;
        if (rows == 0 || pick == 0) {
            pair.table.insert(rows == 0 ? 0 : anyRow(), 1 + int(random() % 3));
        } else if (pick == 1 && rows > 10) {
            pair.table.remove(first, last);
        } else if (pick == 2) {
            pair.table.move(first, last, anyRow());
        } else if (pick == 3) {
            pair.table.sort(random() % 2 == 0);
        } else {
            pair.select(first, last, commands[random() % std::size(commands)]);
        }
        ASSERT_TRUE(sameRows(pair));
    }
}
