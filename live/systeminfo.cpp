/*
 * Builds a SystemInfo from one system information block in a single pass. The overview texts are
 * decoded first, and the numeric fields come either from those texts (BMS count, module count,
 * state of charge, warnings) or straight from fixed offsets of the block. The block is kept in the
 * result, so isValid() is true for any non-empty input.
 */
#include "live/systeminfo.h"

#include "live/infoblock.h"

SystemInfo SystemInfo::fromBlock(const QByteArray &block)
{
    using namespace InfoBlock;
    SystemInfo s;
    s.block = block;
    s.identity = OverviewText::identity(block);
    s.live = OverviewText::liveValues(block);
    s.bmsCount = OverviewText::bmsCount(s.identity.bmsCount);
    if (s.identity.hv)
        s.moduleCount = s.identity.moduleCount.toInt(nullptr, 16);
    s.batteryModel = batteryModelFromName(s.identity.batteryType);
    s.socPercent = s.live.soc;
    s.maxCellCentiVolts = wordAt(block, MaxCellVoltage);
    s.minCellCentiVolts = wordAt(block, MinCellVoltage);
    s.currentDeciAmps = signedWordAt(block, Current);
    s.batteryCentiVolts = wordAt(block, BatteryVoltage);
    s.outputCentiVolts = wordAt(block, OutputVoltage);
    s.maxCellTemperature = signedWordAt(block, MaxCellTemp);
    s.minCellTemperature = signedWordAt(block, MinCellTemp);
    s.temperature = signedWordAt(block, Temperature);
    s.warnings = s.live.warnings;
    // The running BMU section decides which of its two versions counts.
    const bool bmuB = byteAt(block, BmuSection) == 1;
    s.bmuMajor = byteAt(block, bmuB ? BmuVersionB : BmuVersionA);
    // Each minor version is the byte right after its major.
    s.bmuMinor = byteAt(block, (bmuB ? BmuVersionB : BmuVersionA) + 1);
    s.bmsMajor = byteAt(block, BmsVersion);
    s.bmsMinor = byteAt(block, BmsVersion + 1);
    s.tableMajor = byteAt(block, TableVersion);
    s.tableMinor = byteAt(block, TableVersion + 1);
    return s;
}
