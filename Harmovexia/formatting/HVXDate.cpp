/*
 * Converts between date-times and two fixed machine texts. Parsing takes two stages: a regular
 * expression checks the shape, then QDate and QTime check that the numbers name a real day and
 * time. The writers convert to local time first and share one routine for the date part.
 */
#include "HVXDate.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// ASCII digits only: \d would also take other scripts' digits.
const QRegularExpression kBackupDate(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
const QRegularExpression kTimeStamp(
    QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})([+-])([0-9]{"
                   "2})([0-9]{2})$"));

// The patterns capture only short runs of ASCII digits for these groups, so the conversion cannot
// fail; it is decimal, so "08" reads as 8.
int number(const QRegularExpressionMatch& match, int group) {
    return match.capturedView(group).toInt();
}

QDate dateFromMatch(const QRegularExpressionMatch& match) {
    return QDate(number(match, 1), number(match, 2), number(match, 3));
}

QString backupDateText(const QDate& date) {
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

}  // namespace

namespace HVXDate {

QDateTime dateWithBackupDateString(const QString& text) {
    const QRegularExpressionMatch match = kBackupDate.match(text);
    if (!match.hasMatch()) return {};
    const QDate date = dateFromMatch(match);
    // The pattern lets "2024-02-30" through; this check turns it down.
    if (!date.isValid()) return {};
    return date.startOfDay();
}

QString descriptionWithBackupDateFormat(const QDateTime& date) {
    if (!date.isValid()) return {};
    return backupDateText(date.toLocalTime().date());
}

QDateTime dateWithHVXDateString(const QString& text) {
    const QRegularExpressionMatch match = kTimeStamp.match(text);
    if (!match.hasMatch()) return {};
    const QDate date = dateFromMatch(match);
    const QTime time(number(match, 4), number(match, 5), number(match, 6));
    const int offsetHours = number(match, 8);
    const int offsetMinutes = number(match, 9);
    if (!date.isValid() || !time.isValid() || offsetHours > 23 || offsetMinutes > 59) return {};
    // The sign is captured apart from the digits so that it survives zero hours: "-0030" becomes
    // -1800 seconds.
    const int sign = match.capturedView(7) == QLatin1String("-") ? -1 : 1;
    const QDateTime moment(date, time, Qt::OffsetFromUTC,
                           sign * (offsetHours * 3600 + offsetMinutes * 60));
    if (!moment.isValid()) return {};
    return moment.toLocalTime();
}

QString descriptionWithHVXFormat(const QDateTime& date) {
    if (!date.isValid()) return {};
    const QDateTime local = date.toLocalTime();
    const QTime time = local.time();
    // This is the offset in force at that moment, so summer and winter dates can differ.
    const int offset = local.offsetFromUtc();
    // Splitting the absolute value keeps a minus out of both fields: -12600 gives 3 and 30,
    // printed as "-0330".
    const int magnitude = offset < 0 ? -offset : offset;
    return backupDateText(local.date()) +
           QString::asprintf("T%02d:%02d:%02d%c%02d%02d", time.hour(), time.minute(), time.second(),
                             offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
}

}  // namespace HVXDate
