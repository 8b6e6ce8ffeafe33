/*
 * Checks hit testing, selection and caption placement of the segment strip without a widget. The
 * strip knows segments only as objects in a list, and the caller supplies their rectangles through
 * a function, so plain QObjects serve here. Selection changes come back through a callback that
 * the fixture records. Tests that count announcements clear that record after preparing the
 * selection.
 */
#include <gtest/gtest.h>

#include "Harmovexia/editor/HVXSegmentStrip.h"

namespace {

using Segment = HVXSegmentStrip::Segment;

// Four segments of 50 points each from x = 100, in a 22-point strip.
class HVXSegmentStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) m_segments.append(std::make_shared<QObject>());
        m_strip.setSegments(m_segments);
        m_strip.selectionChanged = [this](const Segment& segment) { m_announced.append(segment); };
    }

    QRectF rectFor(const Segment& segment) const {
        return QRectF(100.0 + 50.0 * m_segments.indexOf(segment), 0.0, 50.0, 22.0);
    }

    // Builds a selection from positions in m_segments, so the tables below can be written with
    // plain numbers.
    HVXSegmentStrip::Selection selection(std::initializer_list<int> indexes) const {
        HVXSegmentStrip::Selection selected;
        for (int index : indexes) selected.insert(m_segments.at(index));
        return selected;
    }

    HVXSegmentStrip m_strip;
    QList<Segment> m_segments;
    QList<Segment> m_announced;
};

TEST_F(HVXSegmentStripTest, HitTestIsShiftedSixPointsLeft) {
    // The pointer is compared 6 points to the right of where it is: 93.9 becomes 99.9 and misses,
    // 143.9 becomes 149.9 and is still in the first segment. Exactly on a shared edge, 144 + 6 =
    // 150, the right-hand segment wins, and at 294 + 6 = 300 the strip has ended.
    const struct {
        double x;
        int expected;  // -1: none
    } rows[] = {{93.9, -1}, {97.0, 0}, {143.9, 0}, {144.0, 1}, {150.0, 1}, {293.9, 3}, {294.0, -1}};
    auto rect = [this](const Segment& s) { return rectFor(s); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        const Segment hit = m_strip.segmentAtLocation(QPointF(row.x, 10.0), rect);
        EXPECT_EQ(hit, row.expected < 0 ? nullptr : m_segments.at(row.expected));
    }
    // Comparisons with NaN are false, so a segment without a usable place is never hit.
    const QRectF nan(qQNaN(), 0.0, 50.0, 22.0);
    EXPECT_EQ(m_strip.segmentAtLocation(QPointF(97.0, 10.0), [nan](const Segment&) { return nan; }),
              nullptr);
}

TEST_F(HVXSegmentStripTest, ClicksFollowTheModifierRules) {
    // Shift fills the range that spans the old selection and the clicked segment, so {0, 3} with a
    // click on 1 also gains 2. Ctrl toggles one segment, and a plain click leaves just the clicked
    // one.
    const struct {
        const char* name;
        std::initializer_list<int> before;
        int clicked;
        Qt::KeyboardModifiers modifiers;
        std::initializer_list<int> after;
        bool changed;
    } rows[] = {
        {"plain on another", {1}, 2, Qt::NoModifier, {2}, true},
        {"plain on the sole selected", {2}, 2, Qt::NoModifier, {2}, false},
        {"shift before the first", {2, 3}, 0, Qt::ShiftModifier, {0, 1, 2, 3}, true},
        {"shift after the last", {1}, 3, Qt::ShiftModifier, {1, 2, 3}, true},
        {"shift between removes nothing", {0, 3}, 1, Qt::ShiftModifier, {0, 1, 2, 3}, true},
        {"shift on empty", {}, 2, Qt::ShiftModifier, {2}, true},
        {"ctrl adds", {1}, 3, Qt::ControlModifier, {1, 3}, true},
        {"ctrl on the sole selected empties", {2}, 2, Qt::ControlModifier, {}, true},
        {"shift wins over ctrl", {0}, 2, Qt::ShiftModifier | Qt::ControlModifier, {0, 1, 2}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Setting the selection anew makes each row independent of the one before.
        m_strip.setSelectedSegments(selection(row.before));
        EXPECT_EQ(
            m_strip.updateSelectionForClickedSegment(m_segments.at(row.clicked), row.modifiers),
            row.changed);
        EXPECT_EQ(m_strip.selectedSegments(), selection(row.after));
    }
    // A click beside the segments arrives as null and reports no change.
    EXPECT_FALSE(m_strip.updateSelectionForClickedSegment(nullptr, Qt::NoModifier));
}

TEST_F(HVXSegmentStripTest, OneSegmentsChangeAnnouncesOnlyThatSegment) {
    m_strip.setSelectedSegments(selection({1}));
    // The preparation may announce changes of its own, which must not be counted.
    m_announced.clear();
    m_strip.updateSelectionForClickedSegment(m_segments.at(3), Qt::ControlModifier);
    EXPECT_EQ(m_announced, QList<Segment>{m_segments.at(3)});
}

TEST_F(HVXSegmentStripTest, SegmentsLeavingTheListLeaveTheSelection) {
    m_strip.setSelectedSegments(selection({0, 2}));
    // Segment 2 is gone from the new list, so it leaves the selection, while 0 is in both lists
    // and stays selected.
    m_strip.setSegments({m_segments.at(0), m_segments.at(1), m_segments.at(3)});
    EXPECT_EQ(m_strip.selectedSegments(), selection({0}));
}

TEST_F(HVXSegmentStripTest, SingleSelectionKeepsOneAndDropsMany) {
    m_strip.setSelectedSegments(selection({1}));
    m_strip.setAllowsMultipleSelection(false);
    EXPECT_EQ(m_strip.selectedSegments(), selection({1}));
    EXPECT_TRUE(m_strip.updateSelectionForClickedSegment(m_segments.at(2), Qt::ControlModifier));
    EXPECT_EQ(m_strip.selectedSegments(), selection({2})) << "Ctrl acts as a plain click";
    m_strip.setAllowsMultipleSelection(true);
    m_strip.setSelectedSegments(selection({1, 2}));
    m_announced.clear();
    // With two selected there is no reason to prefer one, so both are dropped, and a single
    // announcement covers them.
    m_strip.setAllowsMultipleSelection(false);
    EXPECT_TRUE(m_strip.selectedSegments().empty());
    EXPECT_EQ(m_announced.size(), 1) << "the emptied selection is announced";
}

TEST_F(HVXSegmentStripTest, FirstFittingSegmentMeasuresTheVisiblePart) {
    // A width equal to the wanted one is enough, and the first match wins: 40 picks index 1 rather
    // than 2, 60 picks the 80-point segment, and 81 finds none.
    const double widths[] = {10.0, 40.0, 40.0, 80.0};
    auto visible = [&](const Segment& s) {
        return QRectF(0.0, 0.0, widths[m_segments.indexOf(s)], 22.0);
    };
    EXPECT_EQ(m_strip.firstSegmentFitting(40.0, visible), m_segments.at(1));
    EXPECT_EQ(m_strip.firstSegmentFitting(60.0, visible), m_segments.at(3));
    EXPECT_EQ(m_strip.firstSegmentFitting(81.0, visible), nullptr);
}

}  // namespace
