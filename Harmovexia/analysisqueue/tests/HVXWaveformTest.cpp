/*
 * Checks a waveform that owns a copy of the two channels' levels, turns them into painter paths
 * for a rectangle, and is archived and decoded again. Left levels are drawn below a centre line
 * and right levels above it. fitInRect builds outlines and closed areas, while fitInRect2 replaces
 * only the outlines with bars. The paths are empty optionals until a fit and are not part of the
 * archive. The last two tests decode damaged or mismatched data, where the levels must stay within
 * the bytes present.
 */
#include <QCborMap>
#include <QtEndian>
#include <cstring>
#include <random>
#include <vector>

#include "Harmovexia/analysisqueue/HVXWaveform.h"
#include "Harmovexia/editor/tests/HVXSpectrumFixture.h"
#include "tests/support/HVXTestSupport.h"

namespace {

// Column values of a fit into a rectangle 2 points high at y = 0: the centre line is y = 1 and a
// level of 1 reaches one point away from it.
std::vector<float> leftColumns(const HVXWaveform& waveform) {
    // The waveform must have been fitted first, since the path is an optional that has no value
    // before. Left levels lie below the centre, where y is larger, so the centre is subtracted
    // from y.
    std::vector<float> columns;
    for (int i = 0; i < waveform.leftPath()->elementCount(); ++i) {
        columns.push_back(static_cast<float>(waveform.leftPath()->elementAt(i).y - 1.0));
    }
    return columns;
}

std::vector<float> rightColumns(const HVXWaveform& waveform) {
    // Right levels lie above the centre, so the subtraction is the other way round and a level of
    // 1 again reads as 1.
    std::vector<float> columns;
    for (int i = 0; i < waveform.rightPath()->elementCount(); ++i) {
        columns.push_back(static_cast<float>(1.0 - waveform.rightPath()->elementAt(i).y));
    }
    return columns;
}

void expectPoint(const QPainterPath& path, int index, double x, double y) {
    SCOPED_TRACE(index);
    // A failed ASSERT leaves only this helper, before elementAt is called with an index outside
    // the path.
    ASSERT_LT(index, path.elementCount());
    EXPECT_DOUBLE_EQ(path.elementAt(index).x, x);
    EXPECT_DOUBLE_EQ(path.elementAt(index).y, y);
}

QByteArray floatBytes(const std::vector<float>& levels) {
    // Four bytes per level, least significant first on any host, as the decoder expects them.
    QByteArray bytes(static_cast<qsizetype>(levels.size() * 4), '\0');
    for (size_t i = 0; i < levels.size(); ++i) {
        qToLittleEndian(levels[i], bytes.data() + i * 4);
    }
    return bytes;
}

}  // namespace

TEST(HVXWaveform, HoldsItsOwnCopyOfTheLevels) {
    // Neither a null spectrum nor one without levels makes a waveform.
    EXPECT_EQ(HVXWaveform::waveformWithSpectrum(nullptr), nullptr);
    EXPECT_EQ(HVXWaveform::waveformWithSpectrum(HVXMakeSpectrum({}, {}).get()), nullptr);

    HVXSpectrumPointer source = HVXMakeSpectrum({0.1f, 0.2f}, {0.3f, 0.4f});
    std::shared_ptr<HVXWaveform> waveform = HVXWaveform::waveformWithSpectrum(source.get());
    ASSERT_NE(waveform, nullptr);
    EXPECT_NE(waveform->audioSpectrum(), source.get());
    // Changing the source and then freeing it shows that the waveform kept no pointer into it.
    source->left[0] = 0.9f;
    source.reset();
    EXPECT_EQ(HVXLeftLevels(*waveform->audioSpectrum()), std::vector<float>({0.1f, 0.2f}));
    EXPECT_EQ(HVXRightLevels(*waveform->audioSpectrum()), std::vector<float>({0.3f, 0.4f}));

    std::shared_ptr<HVXWaveform> copy = waveform->copy();
    const HVXAudioSpectrum* own = waveform->audioSpectrum();
    // The argument is the record the waveform already owns; releasing the old record before
    // copying would read freed memory.
    waveform->setAudioSpectrum(own);
    EXPECT_EQ(waveform->audioSpectrum(), own) << "setting its own record keeps it";
    // The copy must outlive the original with levels of its own.
    waveform.reset();
    ASSERT_NE(copy->audioSpectrum(), nullptr);
    EXPECT_EQ(HVXLeftLevels(*copy->audioSpectrum()), std::vector<float>({0.1f, 0.2f}));

    // The spectrum is a temporary destroyed at the end of this statement, so the setter has to
    // copy it.
    copy->setAudioSpectrum(HVXMakeSpectrum({0.5f}, {0.6f}).get());
    EXPECT_EQ(HVXRightLevels(*copy->audioSpectrum()), std::vector<float>({0.6f}));
    copy->setAudioSpectrum(nullptr);
    EXPECT_EQ(copy->audioSpectrum(), nullptr);
}

// Every source level lands in exactly one column, whichever way the counts differ: a spike at
// one bucket shows in its own column and nowhere else.
TEST(HVXWaveform, ColumnWindowsCoverEveryLevelOnce) {
    struct Row {
        size_t levels;
        bool bars;
        double width;
        // Column j ends at (j + 1) * levels / columns, rounded down. Four levels over ten columns
        // pass 1 at column 2 (1.2), 2 at column 4, 3 at column 7 (3.2) and 4 at column 9. Ten
        // levels over four columns end at 2, 5, 7 and 10, which gives runs of 2, 3, 2 and 3.
        std::vector<int> columnOfLevel;
    } rows[] = {
        {4, false, 9.0, {2, 4, 7, 9}},
        {10, false, 3.0, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3}},
        {10, true, 11.0, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3}},
        {5, false, 4.0, {0, 1, 2, 3, 4}},
    };
    for (const Row& row : rows) {
        for (size_t bucket = 0; bucket < row.levels; ++bucket) {
            SCOPED_TRACE(testing::Message() << row.levels << " levels, width " << row.width
                                            << (row.bars ? " bars" : "") << ", level " << bucket);
            auto waveform =
                HVXWaveform::waveformWithSpectrum(HVXMakeSpike(row.levels, bucket).get());
            const QRectF rect(0.0, 0.0, row.width, 2.0);
            if (row.bars) {
                waveform->fitInRect2(rect);
            } else {
                waveform->fitInRect(rect);
            }
            // A bar takes three points, two for the bar and one for the gap, and the last gap is
            // not needed: a width of 11 gives (11 + 1) / 3 = 4 bars. An outline has a column at
            // both ends, so a width of 9 gives 10.
            const int columns = row.bars ? int((row.width + 1.0) / 3.0) : int(row.width) + 1;
            std::vector<float> expectedLeft(static_cast<size_t>(columns), 0.0f);
            std::vector<float> expectedRight(static_cast<size_t>(columns), 0.0f);
            expectedLeft[static_cast<size_t>(row.columnOfLevel[bucket])] = 1.0f;
            expectedRight[static_cast<size_t>(row.columnOfLevel[bucket])] = 0.5f;
            if (row.bars) {
                // The top edge of bar j starts at element 5j + 1; silent bars are 0.5 high.
                std::vector<float> left;
                std::vector<float> right;
                for (int j = 0; j < columns; ++j) {
                    left.push_back(float(waveform->leftPath()->elementAt(5 * j + 1).y - 1.0));
                    right.push_back(float(1.0 - waveform->rightPath()->elementAt(5 * j + 1).y));
                }
                // Bars have a least height of 0.5, so the expectation is raised in the same way; a
                // spike of 1 is not affected.
                for (float& level : expectedLeft) level = std::max(level, 0.5f);
                for (float& level : expectedRight) level = std::max(level, 0.5f);
                EXPECT_EQ(left, expectedLeft);
                EXPECT_EQ(right, expectedRight);
            } else {
                EXPECT_EQ(leftColumns(*waveform), expectedLeft);
                EXPECT_EQ(rightColumns(*waveform), expectedRight);
            }
        }
    }
}

TEST(HVXWaveform, FitInRectDrawsOneColumnPerPointAndClosesTheAreas) {
    // 101 levels over 101 columns: one level per column.
    std::vector<float> leftLevels(101, 0.5f);
    std::vector<float> rightLevels(101, 0.25f);
    // The last levels differ from the rest, so the end points show whether the final column reads
    // the final level.
    leftLevels.back() = 0.25f;
    rightLevels.back() = 1.0f;
    auto waveform =
        HVXWaveform::waveformWithSpectrum(HVXMakeSpectrum(leftLevels, rightLevels).get());
    EXPECT_FALSE(waveform->leftPath().has_value()) << "no paths before the first fit";

    // Centre line y = 40, a level of 1 reaches 20 points away.
    waveform->fitInRect(QRectF(10.0, 20.0, 100.7, 40.0));
    const QPainterPath& left = *waveform->leftPath();
    const QPainterPath& right = *waveform->rightPath();
    ASSERT_EQ(left.elementCount(), 101);
    ASSERT_EQ(right.elementCount(), 101);
    EXPECT_TRUE(left.elementAt(0).isMoveTo());
    for (int j = 0; j < 101; ++j) {
        EXPECT_DOUBLE_EQ(left.elementAt(j).x, 10.0 + j);
    }
    expectPoint(left, 0, 10.0, 40.0 + 0.5 * 20.0);
    expectPoint(right, 0, 10.0, 40.0 - 0.25 * 20.0);
    expectPoint(left, 100, 110.0, 40.0 + 0.25 * 20.0);
    expectPoint(right, 100, 110.0, 40.0 - 1.0 * 20.0);

    // An area repeats its outline's points, drops to the centre line at the right end, runs back
    // along it to the left end and closes.
    for (const auto* area : {&*waveform->leftArea(), &*waveform->rightArea()}) {
        const QPainterPath& outline = area == &*waveform->leftArea() ? left : right;
        for (int j = 0; j < 101; ++j) {
            EXPECT_EQ(QPointF(area->elementAt(j)), QPointF(outline.elementAt(j)));
        }
        expectPoint(*area, 101, 110.0, 40.0);
        expectPoint(*area, 102, 10.0, 40.0);
        EXPECT_EQ(area->currentPosition(), QPointF(outline.elementAt(0))) << "closed";
    }

    for (const QRectF& empty : {QRectF(10.0, 20.0, 100.0, 0.0), QRectF(10.0, 20.0, 0.0, 40.0)}) {
        SCOPED_TRACE(testing::Message() << empty.width() << "x" << empty.height());
        // Fitting into a real rectangle first gives all four paths a value, so the check shows
        // that the empty one clears them.
        waveform->fitInRect(QRectF(0.0, 0.0, 10.0, 10.0));
        waveform->fitInRect(empty);
        EXPECT_FALSE(waveform->leftPath() || waveform->leftArea() || waveform->rightPath() ||
                     waveform->rightArea());
    }
}

TEST(HVXWaveform, FitInRect2DrawsBarsAndKeepsTheAreas) {
    auto waveform = HVXWaveform::waveformWithSpectrum(
        HVXMakeSpectrum({0, 0, 0, 0, 0, 0, 0, 0, 0, 0.75f}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.6f})
            .get());
    waveform->fitInRect(QRectF(0.0, 0.0, 20.0, 8.0));
    // These are copies, since the bar fit below works on the same waveform and the areas are
    // compared with their earlier state.
    const QPainterPath leftArea = *waveform->leftArea();
    const QPainterPath rightArea = *waveform->rightArea();

    // 10 bars, 3 points apart; centre line y = 4, a level of 1 reaches 4 points away.
    waveform->fitInRect2(QRectF(5.0, 0.0, 31.0, 8.0));
    const QPainterPath& left = *waveform->leftPath();
    const QPainterPath& right = *waveform->rightPath();
    // Each of the ten bars has five elements: the start on the centre line, three more corners,
    // and the line back to the start.
    ASSERT_EQ(left.elementCount(), 50);
    ASSERT_EQ(right.elementCount(), 50);
    // The first bar is one point in from the left edge at x = 5 and two points wide, from 6 to 8.
    // Its level is 0, so it gets the least height of half a point.
    expectPoint(left, 0, 6.0, 4.0);
    expectPoint(left, 1, 6.0, 4.5);
    expectPoint(left, 2, 8.0, 4.5);
    expectPoint(left, 3, 8.0, 4.0);
    expectPoint(left, 4, 6.0, 4.0);
    // Bar 9 starts at 6 + 9 * 3 = 33 and at element 9 * 5 = 45. Its left level of 0.75 reaches
    // 0.75 * 4 = 3 points down.
    expectPoint(left, 45, 33.0, 4.0);
    EXPECT_TRUE(left.elementAt(45).isMoveTo());
    expectPoint(left, 46, 33.0, 4.0 + 3.0);
    expectPoint(left, 47, 35.0, 4.0 + 3.0);
    expectPoint(right, 1, 6.0, 3.5);
    // The level is stored as a float, and 0.6 is not exact in binary. Writing 0.6 as a double here
    // would miss by more than EXPECT_DOUBLE_EQ allows.
    expectPoint(right, 47, 35.0, 4.0 - 0.6f * 4.0f);
    EXPECT_EQ(*waveform->leftArea(), leftArea);
    EXPECT_EQ(*waveform->rightArea(), rightArea);

    // (1 + 1) / 3 leaves no whole bar. The outlines then have a value but no elements, and the
    // areas stay.
    waveform->fitInRect2(QRectF(0.0, 0.0, 1.0, 8.0));
    ASSERT_TRUE(waveform->leftPath() && waveform->rightPath());
    EXPECT_TRUE(waveform->leftPath()->isEmpty()) << "too narrow for a bar";
    EXPECT_TRUE(waveform->rightPath()->isEmpty());
    EXPECT_EQ(*waveform->leftArea(), leftArea);

    // A rectangle without height is different from a narrow one: it clears everything, including
    // the areas that a bar fit otherwise leaves alone.
    waveform->fitInRect2(QRectF(0.0, 0.0, 31.0, 0.0));
    EXPECT_FALSE(waveform->leftPath() || waveform->leftArea() || waveform->rightPath() ||
                 waveform->rightArea());
}

TEST(HVXWaveform, ArchivesTheLevelsAsLittleEndianFloats) {
    auto waveform =
        HVXWaveform::waveformWithSpectrum(HVXMakeSpectrum({1.0f, 0.5f}, {0.25f, 2.0f}).get());
    // Fits first so that there are paths which encode has to leave out.
    waveform->fitInRect(QRectF(0.0, 0.0, 10.0, 10.0));
    QCborMap keys;
    waveform->encode(keys);
    EXPECT_EQ(keys.size(), 2) << "paths are not archived";
    EXPECT_EQ(keys.value(QStringLiteral("HVXWaveform_audioSpectrumLeft")).toByteArray(),
              QByteArray::fromHex("0000803f0000003f"));
    EXPECT_EQ(keys.value(QStringLiteral("HVXWaveform_audioSpectrumRight")).toByteArray(),
              QByteArray::fromHex("0000803e00000040"));

    const auto decoded =
        HVXKeyedArchive::unarchive<HVXWaveform>(HVXKeyedArchive::archivedData(*waveform));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(HVXLeftLevels(*decoded->audioSpectrum()), std::vector<float>({1.0f, 0.5f}));
    // 2.0 comes back as it was, so levels above 1 are not cut on the way through the archive.
    EXPECT_EQ(HVXRightLevels(*decoded->audioSpectrum()), std::vector<float>({0.25f, 2.0f}));
    EXPECT_FALSE(decoded->leftPath().has_value());

    // Missing levels give a waveform with a spectrum of size 0, whereas waveformWithSpectrum
    // returns null for an empty spectrum.
    const auto empty = HVXWaveform::decode(QCborMap());
    ASSERT_NE(empty, nullptr) << "an archive without levels still decodes";
    EXPECT_EQ(empty->audioSpectrum()->size, 0);
}

// Level data from the store is outside input: any pair of lengths decodes to the whole levels
// both channels hold, and values that are not data refuse the archive.
TEST(HVXWaveform, DecodingNeverReadsPastEitherChannel) {
    std::vector<float> levels;
    for (int i = 0; i < 3; ++i) levels.push_back(0.125f * float(i + 1));
    const QByteArray full = floatBytes(levels);
    // Three levels take 12 bytes, so the loops try each pair of lengths from 0 to 12, including
    // those that end inside a level.
    for (qsizetype leftLength = 0; leftLength <= full.size(); ++leftLength) {
        for (qsizetype rightLength = 0; rightLength <= full.size(); ++rightLength) {
            SCOPED_TRACE(testing::Message() << leftLength << " and " << rightLength << " bytes");
            QCborMap keys;
            keys.insert(kHVXWaveform_audioSpectrumLeftKey, full.left(leftLength));
            keys.insert(kHVXWaveform_audioSpectrumRightKey, full.left(rightLength));
            const auto waveform = HVXWaveform::decode(keys);
            ASSERT_NE(waveform, nullptr);
            // The shorter channel decides, and a partial level at its end is dropped: 7 and 12
            // bytes give 7 / 4 = 1 level. Both channels are cut from the same bytes, so one
            // expectation serves both.
            const long long size = std::min(leftLength, rightLength) / 4;
            const std::vector<float> expected(levels.begin(), levels.begin() + size);
            EXPECT_EQ(HVXLeftLevels(*waveform->audioSpectrum()), expected);
            EXPECT_EQ(HVXRightLevels(*waveform->audioSpectrum()), expected);
        }
    }

    // An absent channel counts as one of length zero, so the full right channel yields no levels
    // either.
    QCborMap onlyRight;
    onlyRight.insert(kHVXWaveform_audioSpectrumRightKey, full);
    EXPECT_EQ(HVXWaveform::decode(onlyRight)->audioSpectrum()->size, 0);

    // A value of another type is not the same as a missing one: text, a number or a map refuses
    // the whole archive, even beside a valid left channel.
    const QCborValue wrong[] = {QCborValue(QStringLiteral("levels")), QCborValue(7),
                                QCborValue(QCborMap())};
    for (const QCborValue& value : wrong) {
        SCOPED_TRACE(value.toDiagnosticNotation().toStdString());
        QCborMap keys;
        keys.insert(kHVXWaveform_audioSpectrumLeftKey, full);
        keys.insert(kHVXWaveform_audioSpectrumRightKey, value);
        EXPECT_EQ(HVXWaveform::decode(keys), nullptr);
    }
}

// Stored archives are outside input: seeded mutations of a valid one (bytes changed, cut short,
// inserted) either decode to whole levels or to nothing, never reading past the data.
TEST(HVXWaveform, MutatedArchivesNeverReadPastTheData) {
    std::vector<float> levels;
    for (int i = 0; i < 64; ++i) levels.push_back(0.01f * float(i));
    const auto waveform = HVXWaveform::waveformWithSpectrum(HVXMakeSpectrum(levels, levels).get());
    const QByteArray valid = HVXKeyedArchive::archivedData(*waveform);
    // The generator's sequence for a given seed is fixed by the C++ standard, so a failing round
    // fails again with the same bytes.
    std::mt19937 random(41);
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        QByteArray bytes = valid;
        const int edits = 1 + int(random() % 4);
        // Cutting at position 0 leaves nothing, and the loop must then stop, because the next
        // position would be taken modulo zero.
        for (int edit = 0; edit < edits && !bytes.isEmpty(); ++edit) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 3) {
                case 0:
                    bytes[at] = char(random());
                    break;
                case 1:
                    bytes.truncate(at);
                    break;
                default:
                    bytes.insert(at, char(random()));
            }
        }
        const auto result = HVXKeyedArchive::unarchive<HVXWaveform>(bytes);
        // Refusing a damaged archive is a valid outcome; only the ones that decode have levels to
        // check.
        if (!result) continue;
        ++decoded;
        const HVXAudioSpectrum& spectrum = *result->audioSpectrum();
        // Reads every level, where the address checker would catch an overrun.
        volatile float sum = 0.0f;
        for (long long i = 0; i < spectrum.size; ++i)
            sum = sum + spectrum.left[i] + spectrum.right[i];
        // Drawing reads the levels as well, and here they may hold odd bit patterns that an
        // ordinary analysis would not produce.
        result->fitInRect(QRectF(0.0, 0.0, 100.0, 20.0));
    }
    // If every mutation were refused, the loop above would have checked no levels at all.
    EXPECT_GT(decoded, 0) << "some mutations still decode";
}
