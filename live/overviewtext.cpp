/*
 * Turns the raw system information block into display texts. identity and liveValues read fields
 * through InfoBlock accessors at named offsets and format each one. fixedPoint and powerText do
 * the decimal formatting in integers only, so neither floating point nor the locale affects the
 * digits. The list helpers build the BMS selector entries from a count. Every function is free and
 * keeps no state, so callers pass the block on each call.
 */
#include "live/overviewtext.h"

#include "live/infoblock.h"

#include <cstdlib>

namespace OverviewText {

// Splits the magnitude into integer and fraction by 10^decimals and puts the sign back in front.
// For -5 with 1 decimal: the scale is 10, 5/10 gives "0" and 5%10 gives "5", so the result is
// "-0.5". 5120 with 2 gives "51.20". With 0 decimals the scale is 1 and no point is written.
QString fixedPoint(int value, int decimals)
{
    int scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const int magnitude = std::abs(value);
    QString text = QString::number(magnitude / scale);
    if (decimals > 0)
        text +=
            QLatin1Char('.') + QStringLiteral("%1").arg(magnitude % scale, decimals, 10, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + text : text;
}

Identity identity(const QByteArray &block)
{
    using namespace InfoBlock;
    Identity id;
    id.serial = serialNumber(block);
    // The family is decided from the serial first, because the unit counts and the battery type
    // text are both read according to it.
    id.hv = isHvSerial(id.serial);
    id.bmuVersion = bmuVersion(block);
    id.bmsVersion = bmsVersion(block);
    id.inverterName = inverterName(block);
    const UnitCounts units = unitCounts(block, id.hv);
    id.bmsCount = units.bms;
    id.moduleCount = units.modules;
    id.batteryCode = byteAt(block, BatteryType);
    id.gridCode = byteAt(block, GridMode);
    id.phaseCode = byteAt(block, Phase);
    id.batteryType = batteryTypeText(id.batteryCode, id.hv);
    id.grid = gridText(id.gridCode);
    id.phase = phaseText(id.phaseCode);
    return id;
}

qint64 powerCentiWatts(int outputCentiVolts, int currentDeciAmps)
{
    // 0.01 V x 0.1 A = 0.001 W; round half up to 0.01 W.
    const qint64 milliWatts = qint64(std::abs(outputCentiVolts)) * std::abs(currentDeciAmps);
    return (milliWatts + 5) / 10;
}

// Worked example: 5120 (51.20 V) and 123 (12.3 A) give 629760 mW. (629760+5)/10 is 62976 cW, shown
// as "Power:629.76W". The fraction is padded to two digits, so 5 cW shows as "0.05".
QString powerText(int outputCentiVolts, int currentDeciAmps)
{
    const qint64 centiWatts = powerCentiWatts(outputCentiVolts, currentDeciAmps);
    return QStringLiteral("Power:%1.%2W")
        .arg(centiWatts / 100)
        .arg(int(centiWatts % 100), 2, 10, QLatin1Char('0'));
}

LiveValues liveValues(const QByteArray &block)
{
    using namespace InfoBlock;
    LiveValues v;
    v.soc = wordAt(block, StateOfCharge);
    v.socText = QStringLiteral("SOC:%1%").arg(v.soc);
    v.maxCellText = fixedPoint(wordAt(block, MaxCellVoltage), 2) + QLatin1Char('V');
    v.minCellText = fixedPoint(wordAt(block, MinCellVoltage), 2) + QLatin1Char('V');
    // The current is signed. A negative value means charging (see statusText), while currentValue
    // and the power use only its magnitude.
    const int current = signedWordAt(block, Current);
    v.currentValue = fixedPoint(std::abs(current), 1);
    v.currentText = QStringLiteral("Current:%1A").arg(v.currentValue);
    v.statusText = current < 0 ? QStringLiteral("Charging") : QStringLiteral("DisCharging");
    v.batteryText = QStringLiteral("Bat:%1V").arg(fixedPoint(wordAt(block, BatteryVoltage), 2));
    v.maxTempText = QStringLiteral("%1℃").arg(signedWordAt(block, MaxCellTemp));
    v.minTempText = QStringLiteral("%1℃").arg(signedWordAt(block, MinCellTemp));
    v.tempText = QStringLiteral("%1℃").arg(signedWordAt(block, Temperature));
    // The table version is built from two adjacent bytes, the one at TableVersion and the one
    // after it.
    v.tableVersion = versionText(byteAt(block, TableVersion), byteAt(block, TableVersion + 1));
    const int output = wordAt(block, OutputVoltage);
    v.voltageValue = fixedPoint(output, 2);
    v.outputText = QStringLiteral("Output:%1V").arg(v.voltageValue);
    v.powerText = powerText(output, current);
    v.warnings = wordAt(block, Warnings);
    return v;
}

int bmsCount(const QString &labelText)
{
    bool ok = false;
    const int n = labelText.toInt(&ok, 10);
    // "a", "", "0" and "-2" all give 0, which callers treat as no BMS.
    return ok && n > 0 ? n : 0;
}

QStringList bmsItems(int count)
{
    QStringList items;
    // A count of 0 or less leaves the list empty.
    for (int i = 1; i <= count; ++i)
        items << QStringLiteral("BMS%1").arg(i);
    return items;
}

QStringList historySources(int count)
{
    return QStringList{QStringLiteral("BMU")} + bmsItems(count);
}

QString refreshTimeText(const QDateTime &when)
{
    return QStringLiteral("        ") + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace OverviewText
