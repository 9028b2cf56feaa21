/*
 * Builds a support bundle's members in memory and writes them into one zip. members() turns a
 * Contents into named byte arrays: versioned JSON through json(), logs as TSV tables, and
 * about.txt from aboutText(). Configuration, health and the picture are skipped when absent.
 * write() streams the list into a ZipWriter over an OutputFile that replaces path only on commit.
 */
#include "service/supportbundle.h"

#include "linkwiseversion.h"
#include "live/snapshot.h"
#include "report/jsonconventions.h"
#include "report/tsvreport.h"
#include "sheet/zipwriter.h"

#include <QJsonDocument>
#include <QSysInfo>

namespace SupportBundle {

namespace {

// Each JSON member is a top-level object of its own, with its "version".
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(Report::versioned(o)).toJson(QJsonDocument::Indented);
}

} // namespace

QString aboutText(const Contents &c)
{
    QStringList lines;
    lines << QStringLiteral("Linkwise Plus %1 support bundle").arg(QStringLiteral(LINKWISE_VERSION));
    lines << QStringLiteral("OS: %1 (%2 %3, %4)")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                      QSysInfo::currentCpuArchitecture());
    lines << QStringLiteral("Qt: %1 (built with %2)")
                 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    lines << QStringLiteral("Collected: %1").arg(c.time.toUTC().toString(Qt::ISODate));
    lines << QStringLiteral("BMU: %1").arg(c.system.identity.serial);
    // Compares the BMS actually read with the count the refresh reported, for example "BMS read: 3
    // of 4" when one read was given up.
    lines << QStringLiteral("BMS read: %1 of %2").arg(c.bms.size()).arg(c.system.bmsCount);
    lines << QStringLiteral("Logs read: %1").arg(c.logs.size());
    if (c.notes.isEmpty()) {
        lines << QStringLiteral("Every read went as planned.");
    } else {
        lines << QStringLiteral("Notes:");
        for (const QString &note : c.notes)
            lines << QStringLiteral("- ") + note;
    }
    // A newline is appended after the join, so the last line of about.txt is terminated too.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString logName(int device)
{
    // Device 0 is the BMU; any other number n gives bms-n-log.tsv, for example 2 gives
    // bms-2-log.tsv.
    return device == 0 ? QStringLiteral("bmu-log.tsv") : QStringLiteral("bms-%1-log.tsv").arg(device);
}

QVector<Member> members(const Contents &c)
{
    QVector<Member> out;
    out.append({QStringLiteral("system.json"), json(Report::systemJson(c.system))});
    // Written by the snapshot code rather than json(), so the member has the snapshot file format
    // that can be restored.
    if (c.haveConfiguration)
        out.append(
            {QStringLiteral("configuration.json"),
             Snapshot::toJson(Snapshot::take(c.system, c.configuration, c.family, c.batteryModel, c.time))});
    for (const Report::BmsReading &reading : c.bms)
        out.append({QStringLiteral("bms-%1.json").arg(reading.number), json(Report::bmsJson(reading))});
    for (const Report::HistoryReading &log : c.logs) {
        QVector<TableContent> tables{Report::historyTable(log)};
        // Only a BMS log adds the events table; the BMU's log is the history table alone.
        if (log.device != 0)
            tables.append(Report::eventsTable(log));
        out.append({logName(log.device), Report::tsvTables(tables).toUtf8()});
    }
    if (c.health)
        out.append({QStringLiteral("health.json"), json(Health::reportJson(*c.health))});
    out.append({QStringLiteral("traffic.tsv"), c.traffic.toUtf8()});
    out.append({QStringLiteral("about.txt"), aboutText(c).toUtf8()});
    if (!c.windowPng.isEmpty())
        out.append({QStringLiteral("window.png"), c.windowPng});
    return out;
}

bool write(const QString &path, const QVector<Member> &members, QString *error, Replace replace)
{
    // The archive goes into a file beside path that is renamed over path at
    // the end; one that is never committed is removed.
    OutputFile file(path, replace);
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    ZipWriter zip(file.device());
    bool ok = zip.open();
    // Every member gets the same timestamp, taken once when writing starts.
    const QDateTime now = QDateTime::currentDateTime();
    for (const Member &m : members) {
        // After the first failed add the rest are skipped and close() is not tried, so zip.error()
        // describes the first failure.
        if (!ok)
            break;
        ok = zip.add(m.name, m.bytes, now);
    }
    ok = ok && zip.close();
    if (!ok) {
        *error = zip.error();
        // cancel() drops the temporary file, so a failed bundle leaves nothing at path.
        file.cancel();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace SupportBundle
