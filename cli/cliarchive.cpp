/*
 * Carries out the archive commands of the command-line tool, and opens the archive that other
 * commands record into. runArchive reads the user settings, resolves the archive location and
 * dispatches on options.command. Merge opens its target and merges another archive into it; list,
 * show and export open the configured archive and read batteries, visits and events from it. Every
 * result goes through formatted, which gets a JSON object and, for list and show, TSV tables built
 * from the same data; archiveShowJson shapes the per-visit JSON that show prints.
 */
#include "cli/cliarchive.h"
#include "cli/clitargets.h"

#include "archive/archive.h"
#include "archive/archiveaccess.h"
#include "archive/archiveview.h"
#include "report/jsonreport.h"
#include "report/tsvreport.h"
#include "update/serversettings.h"

#include <QDir>
#include <QJsonArray>
#include <QSettings>

#include <cstdio>

namespace Cli {

namespace {

QString timeText(const QDateTime &t)
{
    // Invalid times become an empty string. Valid ones are written in UTC, so the output does not
    // depend on the PC's time zone.
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

QJsonArray registersJson(const QVector<quint16> &registers)
{
    // The register words go out as JSON numbers, not as hexadecimal text.
    QJsonArray a;
    for (quint16 r : registers)
        a.append(int(r));
    return a;
}

QString deviceText(int device)
{
    return Report::deviceName(device);
}

void printNote(const QString &note)
{
    // Notes go to standard error, so they never mix with the command's output on standard output.
    std::fprintf(stderr, "linkwise-cli: %s\n", qPrintable(note));
}

} // namespace

std::unique_ptr<Archive> openRecordingArchive(const Options &options, const QSettings &settings,
                                              const std::function<void(const QString &)> &warn)
{
    // Returns null both when recording is off and when the archive cannot be opened, and the
    // caller then runs without an archive.
    if (options.noArchive || !ArchiveAccess::recordingEnabled(settings))
        return nullptr;
    auto archive = std::make_unique<Archive>();
    const ArchiveAccess::Opened opened =
        ArchiveAccess::open(archive.get(), archiveLocationText(options, settings),
                            options.archivePasswordFile, settings, false, warn);
    // A failed open is only reported through warn, not returned as an error, so the command itself
    // still runs.
    if (!opened.ok) {
        warn(QStringLiteral("Nothing of this command is kept in the archive: %1").arg(opened.error));
        return nullptr;
    }
    return archive;
}

QString archiveLocationText(const Options &options, const QSettings &settings)
{
    return ArchiveAccess::locationText(options.archive, settings);
}

QJsonObject archiveShowJson(const QString &serial, const QString &family, const QVector<VisitSummary> &visits,
                            const QVector<EventRow> *events)
{
    QJsonArray visitArray;
    // Each visit's changes are taken against the visit before it in the vector. The first visit
    // therefore always has an empty changes array, and the result depends on the order in which
    // the visits arrive.
    for (int i = 0; i < visits.size(); ++i) {
        const VisitSummary &v = visits.at(i);
        QJsonArray bms;
        for (const BmsFacts &f : v.bms)
            bms.append(QJsonObject{{QStringLiteral("bms"), f.number},
                                   {QStringLiteral("serial"), f.serial},
                                   {QStringLiteral("firmware"), f.firmware},
                                   {QStringLiteral("tableA"), f.tableA},
                                   {QStringLiteral("tableB"), f.tableB}});
        QJsonArray findings;
        for (const Finding &f : v.findings)
            findings.append(QJsonObject{{QStringLiteral("severity"), f.severity},
                                        {QStringLiteral("code"), f.code},
                                        {QStringLiteral("place"), f.place},
                                        {QStringLiteral("value"), f.value},
                                        {QStringLiteral("limit"), f.limit},
                                        {QStringLiteral("unit"), f.unit},
                                        {QStringLiteral("text"), f.text}});
        QJsonArray made;
        for (const Artifact &a : v.artifacts)
            made.append(QJsonObject{{QStringLiteral("kind"), a.kind},
                                    {QStringLiteral("name"), a.name},
                                    {QStringLiteral("time"), timeText(a.at)},
                                    {QStringLiteral("detail"), a.detail}});
        QJsonArray changes;
        if (i > 0) {
            for (const Change &c : visitChanges(serial, visits.at(i - 1), v))
                changes.append(QJsonObject{{QStringLiteral("what"), c.what},
                                           {QStringLiteral("before"), c.before},
                                           {QStringLiteral("after"), c.after}});
        }
        // A negative bmsCount is written as JSON null rather than as a number; the TSV visit table
        // leaves that cell empty.
        QJsonObject o{{QStringLiteral("uid"), v.visit.uid},
                      {QStringLiteral("time"), timeText(v.visit.started)},
                      {QStringLiteral("toolVersion"), v.visit.toolVersion},
                      {QStringLiteral("batteryType"), v.batteryType},
                      {QStringLiteral("bmuFirmware"), v.bmuFirmware},
                      {QStringLiteral("bmsFirmware"), v.bmsFirmware},
                      {QStringLiteral("parameterTable"), v.tableVersion},
                      {QStringLiteral("bmsCount"), v.bmsCount >= 0 ? QJsonValue(v.bmsCount) : QJsonValue()},
                      {QStringLiteral("modules"), v.moduleCount},
                      {QStringLiteral("registers"), registersJson(v.registers)},
                      {QStringLiteral("bms"), bms},
                      {QStringLiteral("findings"), findings},
                      {QStringLiteral("made"), made},
                      {QStringLiteral("newRecords"), v.newRecords},
                      {QStringLiteral("changes"), changes}};
        visitArray.append(o);
    }
    QJsonObject out{{QStringLiteral("serial"), serial},
                    {QStringLiteral("family"), family},
                    {QStringLiteral("visits"), visitArray}};
    // A null events pointer leaves the events key out altogether; an empty vector gives an empty
    // array.
    if (events) {
        QJsonArray rows;
        for (const EventRow &e : *events)
            rows.append(QJsonObject{{QStringLiteral("device"), deviceText(e.device)},
                                    {QStringLiteral("time"), e.time},
                                    {QStringLiteral("code"), e.code},
                                    {QStringLiteral("description"), e.description},
                                    {QStringLiteral("data"), e.data},
                                    {QStringLiteral("new"), e.isNew},
                                    {QStringLiteral("firstSeen"), timeText(e.firstSeen)}});
        out.insert(QStringLiteral("events"), rows);
    }
    return out;
}

CommandOutcome runArchive(const Options &options)
{
    const std::unique_ptr<QSettings> settings = openUserSettings();
    const QString text = archiveLocationText(options, *settings);
    Archive archive;
    bool absent = false;

    if (options.command == Command::ArchiveMerge) {
        // With no mergeTo option the merge goes into the configured archive.
        const QString target = options.mergeTo.isEmpty() ? text : options.mergeTo;
        const ArchiveAccess::Opened opened =
            ArchiveAccess::open(&archive, target, options.archivePasswordFile, *settings, false, printNote);
        if (!opened.ok)
            return CommandOutcome::failure(opened.error);
        const Archive::MergeResult r = archive.merge(options.mergeFrom);
        if (!r.ok)
            return CommandOutcome::failure(r.error);
        CommandOutcome o;
        // The output repeats the counts that merge reports, together with the source and the
        // target location as displayed.
        o.output =
            formatted(options.format, QJsonObject{{QStringLiteral("from"), options.mergeFrom},
                                                  {QStringLiteral("to"), archive.location().displayText()},
                                                  {QStringLiteral("batteries"), r.batteries},
                                                  {QStringLiteral("visits"), r.visits},
                                                  {QStringLiteral("added"), r.added},
                                                  {QStringLiteral("known"), r.known}});
        return o;
    }

    const ArchiveAccess::Opened opened =
        ArchiveAccess::open(&archive, text, options.archivePasswordFile, *settings, true, printNote);
    absent = opened.absent;
    if (!opened.ok)
        return CommandOutcome::failure(opened.error);
    // The location shown to the user is parsed again from the location text rather than taken from
    // the archive.
    const QString shownLocation = parseArchiveLocation(text).location.displayText();
    QString error;

    if (options.command == Command::ArchiveList) {
        QJsonArray list;
        if (!absent) {
            for (const BatterySummary &b : archive.batteries(&error))
                list.append(QJsonObject{{QStringLiteral("serial"), b.serial},
                                        {QStringLiteral("family"), b.family},
                                        {QStringLiteral("lastVisit"), timeText(b.lastVisit)},
                                        {QStringLiteral("visits"), b.visits},
                                        {QStringLiteral("records"), b.records}});
            // An error while reading the battery list ends the command before any output is
            // produced.
            if (!error.isEmpty())
                return CommandOutcome::failure(error);
        }
        CommandOutcome o;
        TableContent table;
        table.header =
            QStringList{QStringLiteral("Serial"), QStringLiteral("Family"), QStringLiteral("Last visit"),
                        QStringLiteral("Visits"), QStringLiteral("Records")};
        // The TSV table is filled from the JSON list just built, so both formats carry the same
        // values.
        for (const QJsonValue &v : list) {
            const QJsonObject b = v.toObject();
            table.rows.append({b.value(QStringLiteral("serial")).toString(),
                               b.value(QStringLiteral("family")).toString(),
                               b.value(QStringLiteral("lastVisit")).toString(),
                               QString::number(b.value(QStringLiteral("visits")).toInt()),
                               QString::number(b.value(QStringLiteral("records")).toInt())});
        }
        o.output = formatted(
            options.format,
            QJsonObject{{QStringLiteral("archive"), shownLocation}, {QStringLiteral("batteries"), list}},
            Report::tsvTables({table}));
        return o;
    }

    const QString serial = options.archiveSerial;
    QVector<VisitSummary> visits;
    // An absent archive skips the read and leaves error empty.
    if (!absent)
        visits = archive.visits(serial, &error);
    if (!error.isEmpty())
        return CommandOutcome::failure(error);
    // No visits means the battery is unknown here, whether or not the archive exists.
    if (visits.isEmpty())
        return CommandOutcome::failure(
            QStringLiteral("Battery %1 is not in the archive %2.").arg(serial, shownLocation));
    QString family;
    // The family comes from the battery list. The last matching entry wins, and the family stays
    // empty when no entry matches.
    for (const BatterySummary &b : archive.batteries(&error)) {
        if (b.serial == serial)
            family = b.family;
    }

    EventFilter filter;
    // The device and start-time filters apply to show only; export takes every event of the
    // battery.
    if (options.command == Command::ArchiveShow) {
        filter.device = options.archiveDevice;
        filter.from = options.since;
    }
    // Export always needs the events; show reads them only when options.archiveEvents asks for
    // them.
    const bool withEvents = options.command == Command::ArchiveExport || options.archiveEvents;
    QVector<EventRow> events;
    if (withEvents) {
        events = archive.events(serial, filter, &error);
        if (!error.isEmpty())
            return CommandOutcome::failure(error);
    }
    // The event table is built even when no events were read. It is then empty, and it is used
    // only by export or by a show that includes events.
    const TableContent eventTable = ArchiveView::eventsTable(events);

    if (options.command == Command::ArchiveExport) {
        QString writeError;
        // replaceOf(options) tells what may already stand at the output path; a write failure
        // names the path with native separators.
        if (!writeTableFile(options.outputPath, eventTable, &writeError, replaceOf(options)))
            return CommandOutcome::failure(
                QStringLiteral("%1 cannot be written: %2")
                    .arg(QDir::toNativeSeparators(options.outputPath), writeError));
        CommandOutcome o;
        // Only a summary goes to the output; the rows themselves are in the file.
        o.output = formatted(options.format, QJsonObject{{QStringLiteral("file"), options.outputPath},
                                                         {QStringLiteral("serial"), serial},
                                                         {QStringLiteral("rows"), eventTable.rows.size()}});
        return o;
    }

    // The visits, what changed, then the events, as tables.
    TableContent visitTable;
    visitTable.header = QStringList{QStringLiteral("Visit"),           QStringLiteral("Time"),
                                    QStringLiteral("BMU firmware"),    QStringLiteral("BMS firmware"),
                                    QStringLiteral("Parameter table"), QStringLiteral("Battery type"),
                                    QStringLiteral("BMS count"),       QStringLiteral("New records")};
    TableContent changeTable;
    changeTable.header = QStringList{QStringLiteral("Visit"), QStringLiteral("What"),
                                     QStringLiteral("Before"), QStringLiteral("After")};
    // Each visit gives one row. Each change against the previous visit gives a row in the change
    // table, keyed by the later visit's uid.
    for (int i = 0; i < visits.size(); ++i) {
        const VisitSummary &v = visits.at(i);
        visitTable.rows.append({v.visit.uid, timeText(v.visit.started), v.bmuFirmware, v.bmsFirmware,
                                v.tableVersion, v.batteryType,
                                v.bmsCount >= 0 ? QString::number(v.bmsCount) : QString(),
                                QString::number(v.newRecords)});
        if (i > 0) {
            for (const Change &c : visitChanges(serial, visits.at(i - 1), v))
                changeTable.rows.append({v.visit.uid, c.what, c.before, c.after});
        }
    }
    // The tables come in the order visits, changes, then events when they were read, which matches
    // the JSON built by archiveShowJson.
    QVector<TableContent> tables{visitTable, changeTable};
    if (withEvents)
        tables.append(eventTable);
    CommandOutcome o;
    o.output =
        formatted(options.format, archiveShowJson(serial, family, visits, withEvents ? &events : nullptr),
                  Report::tsvTables(tables));
    return o;
}

} // namespace Cli
