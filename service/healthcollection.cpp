/*
 * Turns a support bundle's collection into the health check's input and report, and picks the
 * rules the check runs with. input() copies the refresh facts and splits each log into one entry
 * per raw page. When a Data folder is given, it also evaluates that folder's update files against
 * the system. judge() feeds this input to Health::judge and copies the collection's notes onto the
 * report. chooseRules() tries the option path, then the setting path, then the shipped rules.
 */
#include "service/healthcollection.h"

#include "update/refreshevaluation.h"
#include "update/updatefiles.h"

#include <QDir>

namespace HealthCollection {

Health::Input input(const SupportBundle::Contents &contents, const QString &dataFolder)
{
    Health::Input in;
    in.system = contents.system;
    if (contents.haveConfiguration)
        in.configuration = contents.configuration;
    in.batteryType = batteryModelName(contents.batteryModel);
    // A BMS whose read was given up is left out: the check counts it missing.
    for (const Report::BmsReading &reading : contents.bms)
        in.bms.append({reading.number, reading.passes});
    for (const Report::HistoryReading &log : contents.logs) {
        // Each page keeps its index within its own log, so page 0 of the BMU's log and page 0 of
        // BMS 2's log are told apart by device.
        for (int page = 0; page < log.raw.size(); ++page)
            in.logs.append({log.device, page, log.raw.at(page)});
    }
    if (!dataFolder.isEmpty()) {
        const QDir data(dataFolder);
        in.updates = evaluateAfterRefresh(listFolder(data), folderReader(data), contents.system);
    }
    return in;
}

Health::Report judge(const SupportBundle::Contents &contents, const Health::Rules &rules,
                     const QString &rulesFile, const QString &dataFolder)
{
    Health::Report report = Health::judge(input(contents, dataFolder), rules, rulesFile, contents.time);
    report.notes = contents.notes;
    return report;
}

RulesChoice chooseRules(const QString &optionPath, const QString &settingPath)
{
    RulesChoice choice;
    choice.file = !optionPath.isEmpty() ? optionPath : settingPath;
    // Both paths empty counts as success with the shipped rules and an empty file name; a named
    // file that fails to load returns ok false with a prefixed reason.
    if (choice.file.isEmpty()) {
        choice.ok = true;
        choice.rules = Health::shippedRules();
        return choice;
    }
    const std::optional<Health::Rules> rules = Health::loadRules(choice.file, &choice.reason);
    if (!rules) {
        choice.reason = QStringLiteral("The rules file is refused: %1").arg(choice.reason);
        return choice;
    }
    choice.ok = true;
    choice.rules = *rules;
    return choice;
}

} // namespace HealthCollection
