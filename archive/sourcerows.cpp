/*
 * Checks each field of a row from another archive file, returning an empty string when the field
 * passes and a reason otherwise. No check changes anything except visitError's *started. The file
 * also writes and reads visit times in one fixed UTC form, and parseTime decodes those 20
 * characters digit by digit.
 */
#include "archive/sourcerows.h"

#include "archive/recordrun.h"

namespace SourceRows {

QString batteryError(const QString &serial, const QString &family)
{
    if (serial.isEmpty() || serial.size() > 19)
        return QStringLiteral("a battery's serial number is empty or longer than 19 characters");
    for (const QChar c : serial) {
        // 0x21 to 0x7E is printable ASCII without the space, so a serial holding a blank is
        // refused as well.
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return QStringLiteral("a battery's serial number holds a character the BMU does not send");
    }
    if (!family.isEmpty() && family != QLatin1String("HV") && family != QLatin1String("LV"))
        return QStringLiteral("battery %1 has the unknown family \"%2\"").arg(serial, family.left(8));
    return QString();
}

QString visitError(const QString &uid, const QString &startedText, QDateTime *started)
{
    if (uid.isEmpty() || uid.size() > 64)
        return QStringLiteral("a visit's uid is empty or too long");
    for (const QChar c : uid) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        if (!ok)
            return QStringLiteral("a visit's uid holds a character that no uid holds");
    }
    // On every failure *started stays untouched; it is set only when the returned reason is empty.
    const QDateTime t = parseTime(startedText);
    if (!t.isValid())
        return QStringLiteral("visit %1 has no valid start time").arg(uid);
    *started = t;
    return QString();
}

QString recordError(int device, const QByteArray &raw)
{
    // Device 0 is the BMU, so a record may name 0 while towerError starts at 1.
    if (device < 0 || device > LastDevice)
        return QStringLiteral("a log record names device %1 (0 to %2 are known)").arg(device).arg(LastDevice);
    if (raw.size() != RecordRun::RecordSize)
        return QStringLiteral("a log record holds %1 bytes instead of %2")
            .arg(raw.size())
            .arg(RecordRun::RecordSize);
    if (!RecordRun::isRecord(raw))
        return QStringLiteral("a log record is erased or blank");
    return QString();
}

QString towerError(int number)
{
    if (number < 1 || number > LastDevice)
        return QStringLiteral("a visit names BMS %1 (1 to %2 are known)").arg(number).arg(LastDevice);
    return QString();
}

QString timeText(const QDateTime &time)
{
    // Converted to UTC first, so the same instant is written whatever time spec the input carries.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QDateTime parseTime(const QString &text)
{
    // Read by hand: Qt's parser would ask the local time zone for every
    // call, which is most of the time of listing a log's rows.
    if (text.size() != 20 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') ||
        text.at(10) != QLatin1Char('T') || text.at(13) != QLatin1Char(':') ||
        text.at(16) != QLatin1Char(':') || text.at(19) != QLatin1Char('Z'))
        return QDateTime();
    // field gives -1 for any non-digit, which the checks below refuse: QTime::isValid fails on a
    // negative part, and the date checks fail on the others.
    const auto field = [&text](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    const int year = field(0, 4);
    const int month = field(5, 2);
    const int day = field(8, 2);
    const int hour = field(11, 2);
    const int minute = field(14, 2);
    const int second = field(17, 2);
    // QDate::isValid refuses days past a month's end, so "2023-02-29T00:00:00Z" gives an invalid
    // QDateTime; year 0000 is refused by year < 1.
    if (year < 1 || month < 0 || day < 0 || !QDate::isValid(year, month, day) ||
        !QTime::isValid(hour, minute, second))
        return QDateTime();
    const QDate date(year, month, day);
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

} // namespace SourceRows
