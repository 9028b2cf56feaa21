#include "update/refreshevaluation.h"

RunningFirmware runningFirmware(const SystemInfo &info, FirmwareTarget target)
{
    RunningFirmware running;
    const bool bmu = target == FirmwareTarget::Bmu;
    running.main = bmu ? info.bmuMajor : info.bmsMajor;
    running.sub = bmu ? info.bmuMinor : info.bmsMinor;
    running.section = (bmu ? info.identity.bmuVersion : info.identity.bmsVersion).right(1);
    return running;
}

RefreshEvaluation evaluateAfterRefresh(const QStringList &listing, const FileReader &read,
                                       const SystemInfo &info)
{
    const BatteryModel model = info.batteryModel;
    RefreshEvaluation e;
    e.bms = evaluateFirmware(listing, read, FirmwareTarget::Bms, model,
                             runningFirmware(info, FirmwareTarget::Bms));
    e.bmu = evaluateFirmware(listing, read, FirmwareTarget::Bmu, model,
                             runningFirmware(info, FirmwareTarget::Bmu));
    e.table = evaluateParameterTable(listing, read, model, info.tableMajor, info.tableMinor);
    return e;
}
