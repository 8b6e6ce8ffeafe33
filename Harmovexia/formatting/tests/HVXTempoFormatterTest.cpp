/*
 * Checks how a tempo is folded by octaves into a range and then printed with a set number of
 * decimals. Range, folding switch and precision live in the shared user defaults, and the
 * formatter under test is a shared instance, so settings are the only thing that changes between
 * rows. The fixture removes those settings after each test. Further tests cover extreme input,
 * printing under a foreign locale, and precisions the formatter does not know.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cmath>
#include <limits>

#include "Harmovexia/formatting/HVXTempoFormatter.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXUserDefaults.h"

namespace {

class HVXTempoFormatterTest : public testing::Test {
protected:
    // Runs even after a failed assertion, so no setting leaks into a later test in the same
    // process.
    void TearDown() override {
        for (const QString& key :
             {HVXAdjustTempoKey, HVXTempoMinimumKey, HVXTempoMaximumKey, HVXTempoPrecisionKey}) {
            defaults().removeObjectForKey(key);
        }
    }

    static HVXUserDefaults& defaults() { return HVXUserDefaults::standardUserDefaults(); }

    static void setRange(bool adjust, qint64 minimum, qint64 maximum) {
        defaults().setBool(HVXAdjustTempoKey, adjust);
        defaults().setInteger(HVXTempoMinimumKey, minimum);
        defaults().setInteger(HVXTempoMaximumKey, maximum);
    }

    // One const instance serves all rows, which works only because a changed setting takes effect
    // on the next call.
    const HVXTempoFormatter& m_formatter = HVXTempoFormatter::sharedFormatter();
};

}  // namespace

TEST_F(HVXTempoFormatterTest, FoldsIntoTheRangeOnlyWhenAsked) {
    setRange(false, 70, 140);
    // 62 lies below the minimum of 70, yet stays as it is while adjusting is off.
    EXPECT_EQ(m_formatter.displayedValueForTempo(62.0f), 62.0f);

    setRange(true, 70, 140);
    // Each row is a tempo and its folded result. Values are doubled or halved until they fit: 300
    // becomes 150, then 75. Both ends of the range belong to it, and 0 stays 0 because doubling
    // cannot move it.
    const float cases[][2] = {{62, 124}, {150, 75},  {60, 120}, {35, 70},
                              {70, 70},  {140, 140}, {0, 0},    {300, 75}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row[0]);
        EXPECT_EQ(m_formatter.displayedValueForTempo(row[0]), row[1]);
    }
    // A range narrower than an octave can end below the minimum.
    setRange(true, 100, 120);
    // Twice 90 is 180, above 120, so no octave of 90 falls inside the range and it stays 90.
    EXPECT_EQ(m_formatter.displayedValueForTempo(90.0f), 90.0f);
}

// Hand-edited settings and odd tempos must never hang a redraw.
TEST_F(HVXTempoFormatterTest, FoldingAlwaysEnds) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float tempo;
        qint64 minimum, maximum;
        // Equal bounds ask for an exact result, here the unchanged tempo; wider bounds only ask
        // that folding ends somewhere inside them.
        float low, high;  // the result lies in [low, high]
    } rows[] = {
        {"huge tempo", 1e30f, 70, 140, 70, 140},
        {"tiny tempo", 1e-40f, 70, 140, 70, 140},
        {"infinite tempo", infinity, 70, 140, infinity, infinity},
        {"negative tempo", -5, 70, 140, -5, -5},
        {"negative infinity", -infinity, 70, 140, -infinity, -infinity},
        {"negative maximum", 100, 70, -1, 100, 100},
        {"zero maximum", 300, 70, 0, 300, 300},
        {"negative minimum", 60, -10, 140, 60, 60},
        {"maximum below minimum", 50, 100, 50, 50, 50},
        {"minimum beyond floats", 1, std::numeric_limits<qint64>::max(), 140, 0, 140},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setRange(true, row.minimum, row.maximum);
        const float folded = m_formatter.displayedValueForTempo(row.tempo);
        EXPECT_GE(folded, row.low);
        EXPECT_LE(folded, row.high);
    }
    setRange(true, 70, 140);
    // NaN compares false with everything, so it cannot go through the bounds check above.
    EXPECT_TRUE(std::isnan(m_formatter.displayedValueForTempo(notANumber)));
}

TEST_F(HVXTempoFormatterTest, PrintsTheRoundedFoldedTempo) {
    // The numbers are the same whatever the user's locale.
    const QLocale previous;
    // German writes a decimal comma, so a formatter that followed the Qt locale or the C locale
    // would print "127,5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // If this locale is not installed the call returns null and changes nothing, and only the Qt
    // default is then German.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    const struct {
        qint64 precision;
        bool adjust;
        QVariant value;
        const char* text;
    } rows[] = {
        {1, false, 127.45f, "127.5"},  // stored as 127.4499969, rounded before printing
        {1, false, 127.45, "127.5"},
        {1, false, 127.96f, "128.0"},
        {0, false, 2.5f, "3"},
        {0, false, 127.5f, "128"},
        {0, false, 0.4f, "0"},
        {2, false, 127.456f, "127.46"},
        {2, false, 127.5f, "127.50"},
        {2, false, 99, "99.00"},
        {1, false, QStringLiteral("128.25 bpm"), "128.3"},
        {0, true, 60, "120"},
        {1, true, 150.5f, "75.3"},  // 75.25 rounds half away from zero
        {0, false, 0, ""},
        {2, true, 0.0f, ""},
        {1, false, QStringLiteral("none"), ""},
        {1, false, QVariant(), ""},
    };
    // The range stays fixed for the table; each row sets only the precision and whether to fold.
    // With folding on, 60 prints as "120" and 150.5 is halved to 75.25 before rounding.
    setRange(false, 70, 140);
    for (const auto& row : rows) {
        SCOPED_TRACE(
            (row.value.toString() + " at " + QString::number(row.precision)).toStdString());
        defaults().setInteger(HVXTempoPrecisionKey, row.precision);
        defaults().setBool(HVXAdjustTempoKey, row.adjust);
        EXPECT_EQ(m_formatter.stringForObjectValue(row.value), row.text);
    }

    // Both locales are process-wide and the fixture does not restore them, so this must stay after
    // the last row.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
}

TEST_F(HVXTempoFormatterTest, UnknownPrecisionShowsThePlainValueAndLogsOncePerValue) {
    // Folding is on so that the rows can show it is skipped: 60 would otherwise become 120.
    setRange(true, 70, 140);
    const struct {
        qint64 precision;
        QVariant value;
        const char* text;
    } rows[] = {
        {3, 127.45f, "127.45"},  // neither folded nor rounded
        {3, 60, "60"},          {3, QStringLiteral("60.25 x"), "60.25 x"},
        {-1, 60.5, "60.5"},     {-1, 1e30f, "1e+30"},
    };
    // Capturing has to start before the first unknown precision is used, since its message appears
    // only once.
    testing::internal::CaptureStderr();
    for (const auto& row : rows) {
        SCOPED_TRACE(
            (row.value.toString() + " at " + QString::number(row.precision)).toStdString());
        defaults().setInteger(HVXTempoPrecisionKey, row.precision);
        EXPECT_EQ(m_formatter.stringForObjectValue(row.value), row.text);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Five rows give two lines, one per distinct precision. An earlier use of 3 or -1 in the same
    // process would already have used up its message, so other tests must avoid these values.
    EXPECT_EQ(log, "unknown precision: 3\nunknown precision: -1\n");
}
