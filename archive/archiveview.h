#pragma once

#include "archive/archivetypes.h"
#include "sheet/tableexport.h"

#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// How the archive is shown: the texts of the window's Archive page and of
// linkwise-cli's archive tables, from the archive's rows. Times are shown in
// the user's local time; the records keep the BMU's own time as it wrote it.
namespace ArchiveView {

// The merged event log's columns: the window's history columns between the
// device and the mark of a record first read in the last visit.
enum EventColumn
{
    DeviceColumn,
    TimeColumn,
    CodeColumn,
    DescriptionColumn,
    DataColumn,
    NewColumn,
    EventColumnCount
};
QStringList eventHeader();
// A record's cells in the columns above ("new" in the last one, or empty).
QStringList eventTexts(const EventRow &row);
// The rows as a table to export.
TableContent eventsTable(const QVector<EventRow> &rows);

// The batteries known: serial, family, last visit, visits, records.
QStringList batteryHeader();
QStringList batteryTexts(const BatterySummary &battery);

// A visit: time, BMU and BMS firmware, parameter table, battery type, BMS
// count, records it read first.
QStringList visitHeader();
QStringList visitTexts(const VisitSummary &visit);

// What changed at each visit against the one before, oldest first: the
// visit's time, what, before, after.
QStringList changeHeader();
QVector<QStringList> changeRows(const QString &serial, const QVector<VisitSummary> &visits);

// A time as the page shows it ("yyyy-MM-dd HH:mm:ss", local); empty when
// not known.
QString timeText(const QDateTime &time);

// The devices the filter offers, as (name, device): "All" (-1), "BMU" (0),
// then each BMS the visits learned of ("BMS1" is 1), up to the most towers
// any visit counted or read.
QVector<QPair<QString, int>> deviceChoices(const QVector<VisitSummary> &visits);

// The filter's fields as the page's widgets hold them.
struct FilterInput
{
    int device = -1; // as deviceChoices() gives it
    QString code;    // as the Code column writes it ("05", "36"); empty: all
    QDate from;      // invalid: no limit
    QDate to;        // invalid: no limit (the day counts whole)
    bool newOnly = false;
};
struct FilterParse
{
    bool ok = false;
    EventFilter filter;
    QString error; // why the fields give no filter
};
// The archive's filter of these fields: refused for a code that is no
// number from 0 to 255, and for a range that ends before it starts.
FilterParse eventFilter(const FilterInput &input);

// "1 record", "12345 records".
QString recordCountText(int count);

// What the page's plain line says about the archive.
enum class State
{
    Shown,    // batteries listed
    Empty,    // no battery recorded yet (or no file yet)
    Unusable, // the location is no location, or the archive cannot be read
};
QString statusText(State state, const QString &shownLocation, int batteries, const QString &reason);

} // namespace ArchiveView
