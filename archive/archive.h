#pragma once

#include "archive/archivelocation.h"
#include "archive/archivetypes.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

// The battery archive: every visit and every log record ever read, per
// battery, in an SQLite file (the default, one per laptop) or a team's
// PostgreSQL database, through QtSql.
//
// Recording: each read is recorded in one call, one transaction: a refresh
// (recordSystem, which also makes the battery and the visit), a configuration
// read, a BMS read, each history page as it comes in, the findings, a
// snapshot, bundle or transfer. A failed recording leaves nothing of itself
// behind and is answered as a warning; it never fails the read. A log record
// is stored once however often it is read (see recordrun.h for how it is
// known again), and stays when the battery has long overwritten it.
//
// The SQLite file is written in WAL mode and every writer waits for the other
// (a busy timeout), so the window and linkwise-cli can record into one file
// at once. A file at the archive's path that is no archive (damaged, or
// another program's) is set aside under a name with the time and a new
// archive is made; the result's note says so. An archive of a newer layout
// than this tool knows is left alone and nothing is recorded into it.
class Archive
{
public:
    Archive();
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // Record: reads are recorded into it. Look: it is only looked at; a file
    // that is not there, or is no archive, is left as it is and refused, and
    // a database without tables is an empty archive and gets none.
    enum class Access
    {
        Record,
        Look
    };
    // Opens the archive, making it (and the SQLite file's folder) when it is
    // not there yet and bringing an older layout up to date. password is for
    // PostgreSQL only. ok false: warning says why (never with the password).
    ArchiveResult open(const ArchiveLocation &location, const QString &password = QString(),
                       Access access = Access::Record);
    void close();
    bool isOpen() const;
    const ArchiveLocation &location() const;
    // The layout's version of the open archive.
    int schemaVersion() const;

    // ---- recording: one call, one transaction per read ----
    ArchiveResult recordSystem(const ArchiveVisit &visit, const SystemFacts &facts);
    ArchiveResult recordConfiguration(const ArchiveVisit &visit, const QVector<quint16> &registers);
    ArchiveResult recordBms(const ArchiveVisit &visit, const BmsFacts &facts);
    // One page of a history reading as the BMU handed it (600 bytes, newest
    // record first); device 0 the BMU, n BMS n; pageIndex 0 for the first
    // page of a reading: the next pages of the same reading continue it.
    // Needs recordSystem() of the visit first (it tells the battery).
    ArchiveResult recordHistoryPage(const ArchiveVisit &visit, int device, int pageIndex,
                                    const QByteArray &page);
    ArchiveResult recordFindings(const ArchiveVisit &visit, const QVector<Finding> &findings);
    ArchiveResult recordArtifact(const ArchiveVisit &visit, const Artifact &artifact);

    // ---- reading ----
    // Empty with *error set when the archive could not be read.
    QVector<BatterySummary> batteries(QString *error = nullptr);
    // The battery's visits, oldest first (empty for a battery not archived).
    QVector<VisitSummary> visits(const QString &serial, QString *error = nullptr);
    // The battery's merged event log: by device (the BMU first), each newest
    // first, with the window's history columns.
    // filter.offset and filter.limit give one page of them (the window's
    // model fetches a page at a time).
    QVector<EventRow> events(const QString &serial, const EventFilter &filter, QString *error = nullptr);
    // How many records the filter gives in all (offset and limit aside).
    int eventCount(const QString &serial, const EventFilter &filter, QString *error = nullptr);

    // ---- merging ----
    struct MergeResult
    {
        bool ok = false;
        QString error;
        int batteries = 0; // new to this archive
        int visits = 0;
        int added = 0; // records
        int known = 0;
    };
    // Moves everything of another archive file (SQLite) into this one in one
    // transaction: batteries, visits with what they read and made, and every
    // record, each known again as when it is read. Running it again changes
    // nothing. The source is only read.
    MergeResult merge(const QString &sqliteFile);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
