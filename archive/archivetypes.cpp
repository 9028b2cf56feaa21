#include "archive/archivetypes.h"

#include "live/configuration.h"
#include "live/snapshot.h"

#include <QUuid>

ArchiveVisit ArchiveVisit::begin(const QString &toolVersion, const QDateTime &now)
{
    ArchiveVisit v;
    v.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    v.started = now.toUTC();
    // Kept to the second: the archive stores the time as text.
    v.started.setTime(QTime(v.started.time().hour(), v.started.time().minute(), v.started.time().second()));
    v.toolVersion = toolVersion;
    return v;
}

SystemFacts systemFacts(const SystemInfo &info, const QString &batteryType)
{
    SystemFacts f;
    f.serial = info.identity.serial;
    f.family = Config::familyName(Config::familyOf(f.serial));
    f.batteryType = batteryType.isEmpty() ? info.identity.batteryType : batteryType;
    f.bmuFirmware = info.identity.bmuVersion;
    f.bmsFirmware = info.identity.bmsVersion;
    f.tableVersion = info.live.tableVersion;
    f.bmsCount = info.isValid() ? info.bmsCount : -1;
    f.moduleCount = info.identity.moduleCount;
    return f;
}

BmsFacts bmsFacts(int number, const BmsBlock::Data &data)
{
    const QStringList shown = BmsBlock::valueList(data.block);
    BmsFacts f;
    f.number = number;
    f.serial = data.serial;
    f.firmware = BmsBlock::firmwareText(data.block);
    f.tableA = shown.value(BmsBlock::TableA);
    f.tableB = shown.value(BmsBlock::TableB);
    return f;
}

namespace {

void compare(QVector<Change> *out, const QString &what, const QString &before, const QString &after)
{
    if (!before.isEmpty() && !after.isEmpty() && before != after)
        out->append({what, before, after});
}

} // namespace

QVector<Change> visitChanges(const QString &serial, const VisitSummary &a, const VisitSummary &b)
{
    QVector<Change> out;
    compare(&out, QStringLiteral("BMU firmware"), a.bmuFirmware, b.bmuFirmware);
    compare(&out, QStringLiteral("BMS firmware"), a.bmsFirmware, b.bmsFirmware);
    compare(&out, QStringLiteral("Parameter table"), a.tableVersion, b.tableVersion);
    compare(&out, QStringLiteral("Battery type"), a.batteryType, b.batteryType);
    if (a.bmsCount >= 0 && b.bmsCount >= 0)
        compare(&out, QStringLiteral("BMS count"), QString::number(a.bmsCount), QString::number(b.bmsCount));
    compare(&out, QStringLiteral("Modules"), a.moduleCount, b.moduleCount);

    if (a.registers.size() == 3 && b.registers.size() == 3) {
        Snapshot::ConfigSnapshot before;
        before.serial = serial;
        before.family = Config::familyOf(serial);
        before.registers = a.registers;
        Snapshot::ConfigSnapshot after = before;
        after.registers = b.registers;
        for (const Snapshot::Difference &d : Snapshot::differences(before, after))
            out.append({d.name, d.snapshot, d.system});
    }

    int last = 0;
    for (const BmsFacts &f : a.bms)
        last = qMax(last, f.number);
    for (const BmsFacts &f : b.bms)
        last = qMax(last, f.number);
    const auto find = [](const QVector<BmsFacts> &list, int n) {
        for (const BmsFacts &f : list) {
            if (f.number == n)
                return f;
        }
        return BmsFacts();
    };
    for (int n = 1; n <= last; ++n) {
        const BmsFacts x = find(a.bms, n);
        const BmsFacts y = find(b.bms, n);
        compare(&out, QStringLiteral("BMS %1 serial").arg(n), x.serial, y.serial);
        compare(&out, QStringLiteral("BMS %1 firmware").arg(n), x.firmware, y.firmware);
        compare(&out, QStringLiteral("BMS %1 table A").arg(n), x.tableA, y.tableA);
        compare(&out, QStringLiteral("BMS %1 table B").arg(n), x.tableB, y.tableB);
    }
    return out;
}
