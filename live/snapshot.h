#pragma once

#include "live/configuration.h"
#include "live/systeminfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// A configuration snapshot: what the three configuration registers of one
// BMU held at one moment, with what identifies the system, kept as a small
// JSON file so that a setting can be compared with it and put back:
//
//   {
//     "format": "linkwise-configuration-snapshot", "version": 1,
//     "time": "2024-05-01T08:30:00Z",
//     "serial": "T03RXA2405150017", "family": "HV", "batteryType": "RXA",
//     "firmware": {"bmu": "3.10", "bms": "3.8", "table": "5"},
//     "registers": {"0x0010": 1317, "0x0011": 513, "0x0012": 256},
//     "configuration": {"inverter": "...", "units": "5", "unitCaption": "Modules in Serial",
//                       "batteryType": "RXA", "grid": "On Grid", "phase": "Three"}
//   }
//
// The registers are what is restored; the names are the configuration box's
// for them and must agree with them. A file that is not a snapshot, of an
// unknown version, or with a field missing or out of range is refused with
// the reason, whole: nothing of it is used.
namespace Snapshot {

constexpr int FormatVersion = 1;
inline QString formatName()
{
    return QStringLiteral("linkwise-configuration-snapshot");
}

struct ConfigSnapshot
{
    QDateTime time; // UTC
    QString serial;
    Config::Family family = Config::Family::Unknown;
    QString batteryType; // as the header bar showed it
    QString bmuVersion;
    QString bmsVersion;
    QString tableVersion;
    QVector<quint16> registers{0, 0, 0}; // 0x0010, 0x0011, 0x0012
};

// What a session reported: its last refresh and configuration read, and the
// model the header bar shows.
ConfigSnapshot take(const SystemInfo &system, const Config::ReadDisplay &configuration, Config::Family family,
                    BatteryModel model, const QDateTime &time);

QByteArray toJson(const ConfigSnapshot &snapshot);

struct ReadResult
{
    bool ok = false;
    ConfigSnapshot snapshot;
    QString reason; // why the file was refused
};
ReadResult fromJson(const QByteArray &bytes);

// One setting that differs, by the configuration box's name for it.
struct Difference
{
    QString name;     // e.g. "Inverter", "Modules in Serial", "Register 0x0012"
    QString snapshot; // as the snapshot holds it
    QString system;   // as the system holds it now
};
// Every setting of the snapshot that the system holds otherwise, each side
// decoded with its own family's lists; a register half that no name shows (the reserved byte, the high digit
// of an HV unit count) as its register. Empty when the registers agree.
QVector<Difference> differences(const ConfigSnapshot &snapshot, const ConfigSnapshot &system);

// Why the snapshot is not one of this system (empty when it is): another
// family, or another BMU's serial number.
QString otherSystem(const ConfigSnapshot &snapshot, const QString &serial, Config::Family family);

// Why the snapshot must not be written to this system (empty when it may):
// otherSystem()'s reason, and that nothing was written.
QString restoreRefusal(const ConfigSnapshot &snapshot, const QString &serial, Config::Family family);

// The write that puts the snapshot's registers back, through the same
// validated write as any setting (Config::writeInputError()). An HV BMU
// fills the high digit of the unit byte (its BMS count) itself: the write
// carries the modules in series only.
Config::WriteInput writeInput(const ConfigSnapshot &snapshot);

// The file name of an automatic snapshot: SERIAL-yyyyMMdd-HHmmss.json (the
// local time), made safe by safeFileName() (platform/platformrules.h).
QString fileName(const QString &serial, const QDateTime &time);

} // namespace Snapshot
