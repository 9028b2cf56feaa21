// The events that keep coming back in the logs read, and the update files
// newer than what the system runs.

#include "health/logevents.h"
#include "health/rulekit.h"

#include "live/infoblock.h"

#include <QMap>

namespace Health::Kit {

namespace {

const QString EventHint = QStringLiteral(
    "Read the log around these times for the cause; a protection that keeps coming back needs the module "
    "checked.");
const QString UpdateHint = QStringLiteral("Update from the Update page (F/W Update or P/T Update).");

QString deviceText(int device)
{
    // Device 0 is the BMU's log; any other number is that BMS.
    return device == 0 ? QStringLiteral("BMU") : QStringLiteral("BMS %1").arg(device);
}

// Repeats of one event: the first record seen, how many there were, and the earliest and latest
// time strings.
struct Tally
{
    LogEvent event;
    int count = 0;
    QString first;
    QString last;
};

void firmwareUpdate(const FirmwareEvaluation &e, const QString &what, QVector<Finding> &out)
{
    // The update path's own rule: a file of the section not running whose
    // version lies above the running one; a BMS version of 0.0 is unknown.
    const bool known = e.target == FirmwareTarget::Bmu || e.runningMain != 0 || e.runningSub != 0;
    // The main version decides and sub only breaks a tie: running 1.9 against a file of 2.0 is
    // newer, while 2.1 against 2.1 is not.
    const bool newer = e.runningMain < e.newMain || (e.runningMain == e.newMain && e.runningSub < e.newSub);
    // Nothing is reported unless the file was evaluated, names a file, has a known running version
    // and is newer.
    if (!e.evaluated || e.fileName.isEmpty() || !known || !newer)
        return;
    Finding f = finding(Severity::Info, Code::UpdateAvailable, Place());
    f.text = QStringLiteral("%1 V%2.%3 in Data is newer than the running V%4.%5 (%6)")
                 .arg(what)
                 .arg(e.newMain)
                 .arg(e.newSub)
                 .arg(e.runningMain)
                 .arg(e.runningSub)
                 .arg(e.fileName);
    f.hint = UpdateHint;
    out.append(f);
}

} // namespace

void eventRules(const Context &c, QVector<Finding> &out)
{
    const bool hvSerial = InfoBlock::isHvSerial(c.input.system.identity.serial);
    QVector<Tally> tallies;
    QMap<QString, int> indexOf;
    for (const LogEvent &e : protectionAndFaultEvents(c.input.logs, hvSerial)) {
        // Events count as the same only when device, kind and name all match.
        const QString key = QStringLiteral("%1|%2|%3").arg(e.device).arg(int(e.kind)).arg(e.name);
        if (!indexOf.contains(key)) {
            indexOf.insert(key, tallies.size());
            // Tallies keep the order in which each key first appears, so findings follow the
            // events' first appearance; count starts at 0 and is raised just below, the first
            // event included.
            tallies.append({e, 0, e.time, e.time});
        }
        Tally &t = tallies[indexOf.value(key)];
        ++t.count;
        // Times are compared as strings, so first and last are the earliest and latest only as far
        // as the time text sorts in time order.
        t.first = std::min(t.first, e.time);
        t.last = std::max(t.last, e.time);
    }
    for (const Tally &t : tallies) {
        // The repeat level is inclusive: with a level of 3, three events of one key give a
        // warning.
        if (t.count < c.rules.eventRepeatedWarning)
            continue;
        const int device = t.event.device;
        Finding f = finding(Severity::Warning, Code::EventRepeated, Place{device, 0, 0, 0});
        f.value = t.count;
        f.limit = c.rules.eventRepeatedWarning;
        f.unit = QStringLiteral("events");
        f.firstTime = t.first;
        f.lastTime = t.last;
        // The text says "page" for a single page read and "3 pages" for three, counting the pages
        // read of this device's log.
        const int pages = pagesRead(c.input.logs, device);
        f.text =
            QStringLiteral("%1 log: %2 \"%3\" %4 times in the %5 read, first %6, last %7 (warning at %8)")
                .arg(deviceText(device), kindName(t.event.kind), t.event.name)
                .arg(t.count)
                .arg(pages == 1 ? QStringLiteral("page") : QStringLiteral("%1 pages").arg(pages))
                .arg(t.first, t.last)
                .arg(c.rules.eventRepeatedWarning);
        f.hint = EventHint;
        out.append(f);
    }
}

void updateRules(const Context &c, QVector<Finding> &out)
{
    // No findings are produced when the Data folder's files were not evaluated.
    if (!c.input.updates)
        return;
    const RefreshEvaluation &e = *c.input.updates;
    firmwareUpdate(e.bmu, QStringLiteral("BMU firmware"), out);
    firmwareUpdate(e.bms, QStringLiteral("BMS firmware"), out);
    // A table is chosen only when it is newer than the running one.
    if (!e.table.fileName.isEmpty()) {
        Finding f = finding(Severity::Info, Code::UpdateAvailable, Place());
        f.text = QStringLiteral("Parameter table %1 in Data is newer than the running %2 (%3)")
                     .arg(e.table.newLabel, c.input.system.live.tableVersion, e.table.fileName);
        f.hint = UpdateHint;
        out.append(f);
    }
}

} // namespace Health::Kit
