#pragma once

#include <QString>
#include <QVector>

#include <optional>

// A finding of the health check: what is wrong (or worth knowing) about a
// battery, where, by how much, and what to do about it.
//
// Places are numbered as the window numbers them, from 1: BMS n as "BMS<n>"
// in its lists, cells and sensors by the "No." of the cells table (counted
// over the whole BMS, so cell 141 of an RXA tower lies in module 5) and
// modules as the table's "Module" rows. A place part that does not apply is
// 0: a system-wide finding has no BMS, an LV tower has no modules.
namespace Health {

enum class Severity
{
    Fault,   // the battery is, or will soon be, protecting itself: act now
    Warning, // out of the ordinary: look at it during this visit
    Info,    // worth knowing, nothing wrong
};

// "fault", "warning", "info".
QString severityName(Severity severity);

// The stable codes of the findings.
namespace Code {
inline const QString CellSpread = QStringLiteral("cell-spread");
inline const QString CellOutlier = QStringLiteral("cell-outlier");
inline const QString TemperatureHigh = QStringLiteral("temperature-high");
inline const QString TemperatureLow = QStringLiteral("temperature-low");
inline const QString TemperatureSpread = QStringLiteral("temperature-spread");
inline const QString SensorImplausible = QStringLiteral("sensor-implausible");
inline const QString SocSpread = QStringLiteral("soc-spread");
inline const QString BmsFirmwareMismatch = QStringLiteral("bms-firmware-mismatch");
inline const QString BmsMissing = QStringLiteral("bms-missing");
inline const QString AlarmActive = QStringLiteral("alarm-active");
inline const QString EventRepeated = QStringLiteral("event-repeated");
inline const QString UpdateAvailable = QStringLiteral("update-available");
} // namespace Code

struct Place
{
    int bms = 0;
    int module = 0;
    int cell = 0;
    int sensor = 0;

    bool operator==(const Place &o) const
    {
        return bms == o.bms && module == o.module && cell == o.cell && sensor == o.sensor;
    }
};

struct Finding
{
    Severity severity = Severity::Info;
    QString code;
    Place place;
    std::optional<double> value; // what was measured, in unit
    std::optional<double> limit; // the level it crossed, in unit
    QString unit;                // "mV", "°C", "%", "events"; empty without a value
    QString text;                // one line naming the place, the value and the level
    QString hint;                // what the technician can do
    QString firstTime;           // event-repeated: the first and the last record's time
    QString lastTime;
};

// "BMS 2 module 5 cell 141", "BMS 1 sensor 3", "system".
QString placeText(const Place &place);

// The stable order of a report: faults first, then warnings, then notes;
// within a severity by code, then by place (system-wide first, then BMS,
// module, cell and sensor in ascending order). Findings that tie keep the
// order the rules gave them (bit order, event order).
void sortFindings(QVector<Finding> &findings);

// The most severe of the findings; nothing for none.
std::optional<Severity> worstSeverity(const QVector<Finding> &findings);

} // namespace Health
