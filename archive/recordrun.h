#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// How the archive knows a log record again.
//
// A device's log is a ring of 30-byte records that the BMU hands out newest
// first; a reading is a run of consecutive records. A record has no number of
// its own, and two genuine records may hold the same bytes (the same event in
// the same second, or a device whose clock was never set). So a record is
// known by its device, its bytes and its neighbours: the archive keeps each
// log as stretches of consecutive records, oldest first, and places every new
// run against them. A run and a stretch that agree on every record they share
// (one at least) are the same part of the log; the place where they share the
// most is taken, and among equals the newest, since a reading starts at the
// newest record. A record at a run's edge has one neighbour the run does not
// know: it is placed by its bytes and its other neighbour, its unknown side
// never counts against it, and a later run that knows more joins the
// stretches it bridges.
namespace RecordRun {

constexpr int RecordSize = 30;

// True for a genuine record: 30 bytes that are not all erased (0xFF) or blank
// (0x00), which is what the BMU hands out beyond a log's end.
bool isRecord(const QByteArray &raw);

// The records of a page as the BMU handed them (newest first), up to the
// first erased or blank one: what follows it lies beyond the log's end too.
QVector<QByteArray> pageRecords(const QByteArray &page);

// A digest of a record's bytes (the first eight bytes of their SHA-1, as a
// signed number), by which stored records are looked up.
qint64 digest(const QByteArray &raw);

// The record's own date, "20yy-MM-dd hh:mm:ss", as the history table shows it.
QString recordTime(const QByteArray &raw);

// Where a run lies against a stretch: run record i is stretch record
// offset + i (stretch and run both oldest first). overlap counts the records
// they share; 0 means no place was found.
struct Placement
{
    qint64 offset = 0;
    int overlap = 0;
    bool found() const { return overlap > 0; }
};

// Every place where run and stretch agree on all the records they share, and
// share at least one, found in linear time.
QVector<Placement> placements(const QVector<qint64> &stretch, const QVector<qint64> &run);

// The place the archive takes: the most records shared, then the newest
// (largest offset). Not found() when there is none.
Placement bestPlacement(const QVector<qint64> &stretch, const QVector<qint64> &run);

} // namespace RecordRun
