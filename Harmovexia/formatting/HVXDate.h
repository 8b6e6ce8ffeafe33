#pragma once
/*
 * The two date texts of the system: the backup date of store backup file names ("2024-05-13",
 * the local calendar date) and the time stamp ("2024-05-13T21:07:45+0200", local time with its
 * offset from UTC). Both are machine texts: ASCII digits and the Gregorian calendar whatever the
 * user's locale, in the local time zone. Pure functions, callable from any thread; the parsers
 * read the whole text and answer an invalid QDateTime for anything that is not a valid date in
 * their form.
 */
#include <QDateTime>
#include <QString>

namespace HVXDate {

// The local midnight that begins the day written as "yyyy-mm-dd" (the first valid time of that
// day where midnight falls into a daylight-saving gap).
QDateTime dateWithBackupDateString(const QString& text);
// The local calendar date of the date as "yyyy-mm-dd"; empty for an invalid date.
QString descriptionWithBackupDateFormat(const QDateTime& date);
// The moment written as "yyyy-mm-ddThh:mm:ss+hhmm" (or "-hhmm"), as a local date and time.
QDateTime dateWithHVXDateString(const QString& text);
// The date in local time as "yyyy-mm-ddThh:mm:ss+hhmm"; empty for an invalid date.
QString descriptionWithHVXFormat(const QDateTime& date);

}  // namespace HVXDate
