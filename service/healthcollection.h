#pragma once

#include "health/healthreport.h"
#include "health/healthrules.h"
#include "service/supportbundle.h"

#include <QString>

// The health check of a battery, the same in every front end: the support
// bundle's collection (BundleCollector: the refresh, every BMS, the first
// pages of each log) judged by the rules, with the update files of the Data
// folder against the versions the system runs. The collector judges what it
// collected at its end (the bundle keeps the report as health.json), so the
// window's Health page, linkwise-cli check and a support bundle give the
// same findings for the same battery.
namespace HealthCollection {

// The user's setting that names a rules file in place of the shipped rules
// (the user's settings file, as the window keeps its own). linkwise-cli's
// --rules wins over it.
inline const QString RulesFileSetting = QStringLiteral("health/rulesFile");

// What a collection read, as the health check takes it: the BMS that
// answered with every pass, each log's pages as the BMU sent them, the
// update files of dataFolder (an empty path: not looked at).
Health::Input input(const SupportBundle::Contents &contents, const QString &dataFolder);

// The collection judged: input() by rules, the collection's notes and time.
Health::Report judge(const SupportBundle::Contents &contents, const Health::Rules &rules,
                     const QString &rulesFile, const QString &dataFolder);

// The rules a check runs with: those of optionPath (the command line's
// --rules) when given, else those of settingPath (the setting above) when
// set, else the shipped ones.
struct RulesChoice
{
    bool ok = false;
    Health::Rules rules;
    QString file;   // the file they came from; empty: the shipped rules
    QString reason; // ok false: why the file is refused, naming it
};
RulesChoice chooseRules(const QString &optionPath, const QString &settingPath);

} // namespace HealthCollection
