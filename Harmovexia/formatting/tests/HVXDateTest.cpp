/*
 * Checks how dates are written and read in two text forms: a plain local day and a local time
 * stamp with a numeric offset. Expected moments are built in UTC, while the functions work in the
 * zone named by the TZ environment variable. A test therefore has to set the zone before it
 * formats or parses. The last test feeds both parsers texts that differ slightly from the accepted
 * form and expects an invalid date.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>

#include "Harmovexia/formatting/HVXDate.h"

namespace {

// Local time follows TZ; each test sets the zone it reasons about.
void useTimeZone(const char* zone) {
    qputenv("TZ", zone);
    // Makes the C library take up the new TZ value at once. The sign in a POSIX zone string is
    // reversed: "<+0530>-5:30" lies five and a half hours ahead of UTC.
    tzset();
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

}  // namespace

TEST(HVXDate, BackupDateIsTheLocalDayAndItsStart) {
    useTimeZone("<+0530>-5:30");
    // 20:00 UTC on the 12th is already the 13th here.
    EXPECT_EQ(HVXDate::descriptionWithBackupDateFormat(utc(2024, 5, 12, 20, 0, 0)), "2024-05-13");
    // A year below 1000 is still written with four digits.
    EXPECT_EQ(HVXDate::descriptionWithBackupDateFormat(utc(812, 1, 2, 12, 0, 0)), "0812-01-02");
    EXPECT_EQ(HVXDate::descriptionWithBackupDateFormat(QDateTime()), "");

    const QDateTime read = HVXDate::dateWithBackupDateString("2024-05-13");
    // Midnight on the 13th at +05:30 is 18:30 UTC on the 12th.
    EXPECT_EQ(read, utc(2024, 5, 12, 18, 30, 0)) << "local midnight";

    // Where the clocks jump from 24:00 to 01:00, the day begins at 01:00.
    useTimeZone("<-04>4<-03>,M9.1.6/24,M4.1.6/24");
    // The first Saturday of September 2024 is the 7th, and its 24:00 is the missing midnight of
    // the 8th. The day starts at that same instant, 00:00 at -04 or 04:00 UTC, which the clocks
    // show as 01:00.
    const QDateTime gapDay = HVXDate::dateWithBackupDateString("2024-09-08");
    ASSERT_TRUE(gapDay.isValid());
    EXPECT_EQ(gapDay, utc(2024, 9, 8, 4, 0, 0));
    EXPECT_EQ(HVXDate::descriptionWithBackupDateFormat(gapDay), "2024-09-08");
}

TEST(HVXDate, TimeStampCarriesTheLocalOffset) {
    const struct {
        const char* zone;
        QDateTime moment;
        const char* text;
    } rows[] = {
        {"UTC0", utc(2024, 5, 13, 21, 7, 45), "2024-05-13T21:07:45+0000"},
        {"<+0200>-2", utc(2024, 5, 13, 19, 7, 45), "2024-05-13T21:07:45+0200"},
        {"<-0330>3:30", utc(2024, 1, 1, 2, 0, 5), "2023-12-31T22:30:05-0330"},
        {"<+0545>-5:45", utc(2024, 2, 29, 0, 0, 0), "2024-02-29T05:45:00+0545"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zone);
        useTimeZone(row.zone);
        // Take the -03:30 row: 02:00:05 UTC minus 3:30 is 22:30:05 on the day before, which also
        // moves the date into the previous year.
        EXPECT_EQ(HVXDate::descriptionWithHVXFormat(row.moment), row.text);
        const QDateTime read = HVXDate::dateWithHVXDateString(row.text);
        EXPECT_EQ(read, row.moment);
    }
    // A text written elsewhere names its own offset.
    useTimeZone("UTC0");
    // The offset in the text wins over the local zone: 21:07:45 plus eight hours is 05:07:45 UTC
    // on the next day.
    EXPECT_EQ(HVXDate::dateWithHVXDateString("2024-05-13T21:07:45-0800"),
              utc(2024, 5, 14, 5, 7, 45));
}

TEST(HVXDate, ParsersRefuseOtherTexts) {
    useTimeZone("UTC0");
    // Dates the calendar lacks, such as 29 February 2023, are refused and not rolled over, and so
    // are missing zeros and surrounding spaces.
    const char* backupRows[] = {
        "",           "2024-13-01",  "2024-05-45",  "2023-02-29", "2024-5-13",
        "24-05-13",   "2024-05-13 ", " 2024-05-13", "2024/05/13", "2024-05-13T00:00:00+0000",
        "0000-01-01",
    };
    for (const char* text : backupRows) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(HVXDate::dateWithBackupDateString(QString::fromUtf8(text)).isValid());
    }
    // Digits of other scripts are not read as numbers.
    EXPECT_FALSE(
        HVXDate::dateWithBackupDateString(QString::fromUtf8("\u0662\u0660\u0662\u0664-\u0660\u0665-"
                                                            "\u0661\u0663"))
            .isValid());

    // The offset must be a sign and four digits with minutes below 60, so "Z", "+02:00" and
    // "+0260" all fail.
    const char* stampRows[] = {
        "",
        "2024-05-13",
        "2024-13-13T21:07:45+0200",
        "2024-05-45T21:07:45+0200",
        "2024-05-13T24:00:00+0000",
        "2024-05-13T21:60:00+0000",
        "2024-05-13T21:07:45",
        "2024-05-13T21:07:45Z",
        "2024-05-13T21:07:45+02:00",
        "2024-05-13 21:07:45+0200",
        "2024-05-13T21:07:45+0260",
        "2024-05-13T21:07:45+0200x",
    };
    for (const char* text : stampRows) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(HVXDate::dateWithHVXDateString(QString::fromUtf8(text)).isValid());
    }
}
