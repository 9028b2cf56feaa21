#pragma once

#include "live/bmsblock.h"
#include "live/systeminfo.h"

#include <QDateTime>
#include <QString>
#include <QVector>

// What the archive keeps of a visit and hands back, as plain values.

// One visit: a run of the tool with one battery. The front end makes it once
// (when the first refresh of a battery comes in) and names it in every call
// that records a read; its uid stays the same when archives are merged.
struct ArchiveVisit
{
    QString uid;
    QDateTime started; // UTC
    QString toolVersion;

    bool isValid() const { return !uid.isEmpty() && started.isValid(); }
    static ArchiveVisit begin(const QString &toolVersion, const QDateTime &now);
};

// What a refresh reported about the battery.
struct SystemFacts
{
    QString serial; // the BMU's serial number: the battery's identity
    QString family; // "HV", "LV" or empty
    QString batteryType;
    QString bmuFirmware; // as the overview shows them: "V3.10-A"
    QString bmsFirmware;
    QString tableVersion;
    int bmsCount = -1; // -1: not known
    QString moduleCount;
};
// The facts of a refresh; batteryType as the header bar shows it.
SystemFacts systemFacts(const SystemInfo &info, const QString &batteryType);

// What a BMS read reported about one tower.
struct BmsFacts
{
    int number = 0; // 1-based
    QString serial;
    QString firmware; // the running section's, "V3.8-A"
    QString tableA;
    QString tableB;
};
BmsFacts bmsFacts(int number, const BmsBlock::Data &data);

// A health finding (kept as the health rules give it).
struct Finding
{
    QString severity;
    QString code;
    QString place;
    QString value;
    QString limit;
    QString unit;
    QString text;
    bool operator==(const Finding &o) const
    {
        return severity == o.severity && code == o.code && place == o.place && value == o.value &&
               limit == o.limit && unit == o.unit && text == o.text;
    }
};

// Something a visit made: a configuration snapshot, a support bundle, a
// firmware or table transfer.
struct Artifact
{
    QString kind; // "snapshot", "bundle", "transfer"
    QString name; // the file's name, or what was sent
    QDateTime at; // UTC
    QString detail;
};

// The answer of every recording call. A recording that fails never fails the
// read that fed it: ok is false and warning says why, for the front end to
// show as a warning. note tells something the user should know although the
// recording went through (an unreadable archive file set aside).
struct ArchiveResult
{
    bool ok = true;
    QString warning;
    QString note;
    int added = 0; // records new to the archive
    int known = 0; // records it held already
};

struct BatterySummary
{
    QString serial;
    QString family;
    QDateTime lastVisit;
    int visits = 0;
    int records = 0;
};

struct VisitSummary
{
    ArchiveVisit visit;
    QString batteryType;
    QString bmuFirmware;
    QString bmsFirmware;
    QString tableVersion;
    int bmsCount = -1;
    QString moduleCount;
    QVector<quint16> registers; // 0x0010..0x0012; empty when the configuration was not read
    QVector<BmsFacts> bms;      // by number
    QVector<Finding> findings;
    QVector<Artifact> artifacts;
    int newRecords = 0; // records this visit read first
};

// One thing that differs between two visits.
struct Change
{
    QString what; // "BMU firmware", "Inverter", "BMS 2 serial", ...
    QString before;
    QString after;
};
// What changed from visit a to visit b of a battery with this serial:
// firmware and table versions, battery type, BMS count, every configuration
// setting (by the configuration box's names) when both read it, and each
// tower's serial and firmware when both read it. A value that one of the
// visits did not learn is no change.
QVector<Change> visitChanges(const QString &serial, const VisitSummary &a, const VisitSummary &b);

// Which records of a battery's merged event log to give.
struct EventFilter
{
    int device = -1; // 0 the BMU, n BMS n; -1 all
    int code = -1;   // the event code; -1 all
    QString from;    // the record's own date from ("yyyy-MM-dd" or "yyyy-MM-dd hh:mm:ss"); empty: no limit
    QString to;      // up to and including this day or second; empty: no limit
    bool newOnly = false;
    int offset = 0; // rows skipped, in the log's order
    int limit = -1; // at most this many rows; -1 all
};

// One record of the merged event log, with the window's history columns.
struct EventRow
{
    int device = 0;
    QString time;
    QString code;
    QString description;
    QString data;
    bool isNew = false; // first read in the battery's last visit
    QDateTime firstSeen;
};
