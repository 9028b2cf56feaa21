#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The texts of the overview, composed from the system information block.
// Numbers use a full stop as decimal point whatever the user's locale.
namespace OverviewText {

// Fixed-point decimal text of value / 10^decimals ("51.20", "-0.5").
QString fixedPoint(int value, int decimals);

// The identity shown in the header bar and the "F/W Version" / "Others" boxes.
struct Identity
{
    bool hv = false;
    QString serial;
    QString bmuVersion;
    QString bmsVersion;
    QString inverterName;
    QString bmsCount;
    QString moduleCount; // HV systems only
    QString batteryType;
    QString grid;
    QString phase;
    int batteryCode = 0;
    int gridCode = 0;
    int phaseCode = 0;
};
Identity identity(const QByteArray &block);

// The live values of the "Overview" and "Cells Info" boxes. hv comes from the
// serial number shown (the temperature is shown for HV systems only).
struct LiveValues
{
    int soc = 0;
    QString socText;     // "SOC:%1%"
    QString maxCellText; // "%1V", two decimals
    QString minCellText;
    QString currentText; // "Current:%1A", magnitude, one decimal
    QString statusText;  // "Charging" / "DisCharging"
    QString batteryText; // "Bat:%1V"
    QString maxTempText; // "%1℃"
    QString minTempText;
    QString tempText;
    QString tableVersion; // "V%1.%2"
    QString outputText;   // "Output:%1V"
    QString powerText;    // "Power:%1W", output voltage x current magnitude
    QString voltageValue; // the two numbers the power is made of
    QString currentValue;
    quint16 warnings = 0;
};
LiveValues liveValues(const QByteArray &block);

// The power from the output voltage (0.01 V) and the current's magnitude
// (0.1 A), rounded half up to two decimals: "Power:%1W".
QString powerText(int outputCentiVolts, int currentDeciAmps);
// The same power in 0.01 W.
qint64 powerCentiWatts(int outputCentiVolts, int currentDeciAmps);

// Number of BMS as shown in the label, read as a decimal number (0 when it
// is not one, e.g. the hex digit "a" of an HV unit byte).
int bmsCount(const QString &labelText);
// "BMS1" .. "BMS<n>".
QStringList bmsItems(int count);
// "BMU" followed by the BMS items: the sources of the history page.
QStringList historySources(int count);

// The status bar text of a refresh: eight blanks and the local time.
QString refreshTimeText(const QDateTime &when);

} // namespace OverviewText
