#include "archive/archiveview.h"

#include "report/jsonreport.h"

#include <algorithm>

namespace ArchiveView {

namespace {

QString countText(int n)
{
    return n >= 0 ? QString::number(n) : QString();
}

} // namespace

QStringList eventHeader()
{
    return {QStringLiteral("Device"),      QStringLiteral("Date&Time"), QStringLiteral("Code"),
            QStringLiteral("Description"), QStringLiteral("Log Data"),  QStringLiteral("New")};
}

QStringList eventTexts(const EventRow &row)
{
    return {Report::deviceName(row.device),
            row.time,
            row.code,
            row.description,
            row.data,
            row.isNew ? QStringLiteral("new") : QString()};
}

TableContent eventsTable(const QVector<EventRow> &rows)
{
    TableContent t;
    t.header = eventHeader();
    t.rows.reserve(rows.size());
    for (const EventRow &e : rows)
        t.rows.append(eventTexts(e));
    return t;
}

QStringList batteryHeader()
{
    return {QStringLiteral("Serial"), QStringLiteral("Family"), QStringLiteral("Last visit"),
            QStringLiteral("Visits"), QStringLiteral("Records")};
}

QStringList batteryTexts(const BatterySummary &battery)
{
    return {battery.serial, battery.family, timeText(battery.lastVisit), QString::number(battery.visits),
            QString::number(battery.records)};
}

QStringList visitHeader()
{
    return {QStringLiteral("Time"),         QStringLiteral("BMU firmware"),
            QStringLiteral("BMS firmware"), QStringLiteral("Parameter table"),
            QStringLiteral("Battery type"), QStringLiteral("BMS count"),
            QStringLiteral("New records")};
}

QStringList visitTexts(const VisitSummary &visit)
{
    return {timeText(visit.visit.started),
            visit.bmuFirmware,
            visit.bmsFirmware,
            visit.tableVersion,
            visit.batteryType,
            countText(visit.bmsCount),
            QString::number(visit.newRecords)};
}

QStringList changeHeader()
{
    return {QStringLiteral("Visit"), QStringLiteral("What"), QStringLiteral("Before"),
            QStringLiteral("After")};
}

QVector<QStringList> changeRows(const QString &serial, const QVector<VisitSummary> &visits)
{
    QVector<QStringList> rows;
    for (int i = 1; i < visits.size(); ++i) {
        const QString when = timeText(visits.at(i).visit.started);
        for (const Change &c : visitChanges(serial, visits.at(i - 1), visits.at(i)))
            rows.append({when, c.what, c.before, c.after});
    }
    return rows;
}

QString timeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QVector<QPair<QString, int>> deviceChoices(const QVector<VisitSummary> &visits)
{
    int towers = 0;
    for (const VisitSummary &v : visits) {
        towers = std::max(towers, v.bmsCount);
        for (const BmsFacts &f : v.bms)
            towers = std::max(towers, f.number);
    }
    QVector<QPair<QString, int>> choices{{QStringLiteral("All"), -1}, {Report::deviceName(0), 0}};
    for (int n = 1; n <= towers; ++n)
        choices.append({Report::deviceName(n), n});
    return choices;
}

FilterParse eventFilter(const FilterInput &input)
{
    FilterParse r;
    r.filter.device = input.device;
    const QString code = input.code.trimmed();
    if (!code.isEmpty()) {
        bool ok = false;
        const int value = code.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255) {
            r.error = QStringLiteral("The event code \"%1\" is no number from 0 to 255.").arg(code.left(20));
            return r;
        }
        r.filter.code = value;
    }
    if (input.from.isValid() && input.to.isValid() && input.to < input.from) {
        r.error = QStringLiteral("The date range ends before it starts.");
        return r;
    }
    if (input.from.isValid())
        r.filter.from = input.from.toString(QStringLiteral("yyyy-MM-dd"));
    if (input.to.isValid())
        r.filter.to = input.to.toString(QStringLiteral("yyyy-MM-dd"));
    r.filter.newOnly = input.newOnly;
    r.ok = true;
    return r;
}

QString recordCountText(int count)
{
    return count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
}

QString statusText(State state, const QString &shownLocation, int batteries, const QString &reason)
{
    switch (state) {
    case State::Shown:
        return batteries == 1
                   ? QStringLiteral("1 battery in the archive %1.").arg(shownLocation)
                   : QStringLiteral("%1 batteries in the archive %2.").arg(batteries).arg(shownLocation);
    case State::Empty:
        return QStringLiteral("The archive %1 is empty: no battery has been read into it yet.")
            .arg(shownLocation);
    case State::Unusable:
        break;
    }
    return QStringLiteral("The archive cannot be shown: %1").arg(reason);
}

} // namespace ArchiveView
