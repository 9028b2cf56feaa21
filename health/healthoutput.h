#pragma once

#include "health/finding.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// The findings as the command line prints them and the support bundle keeps
// them. JSON: numbers as numbers, the unit in its own field, texts without a
// trailing separator, a "version" of this form in the top object:
//
//   {"version": 1,
//    "summary": {"faults": 1, "warnings": 2, "infos": 0},
//    "findings": [{"severity": "fault", "code": "cell-spread",
//                  "bms": 2, "module": 5, "cell": 141, "sensor": null,
//                  "value": 230, "limit": 200, "unit": "mV",
//                  "text": "...", "hint": "...",
//                  "firstTime": null, "lastTime": null}, ...]}
//
// Every finding has every key; a place part, value, limit, unit or time that
// does not apply is null. The TSV form is one header row of the same keys
// and one row per finding (an empty cell for null; tabs and line breaks in
// texts become blanks).
namespace Health {

constexpr int OutputVersion = 1;

QJsonObject findingJson(const Finding &finding);
QJsonObject findingsJson(const QVector<Finding> &findings);

// The keys of a finding, in the order of the TSV columns.
QStringList findingKeys();
QString findingsTsv(const QVector<Finding> &findings);

} // namespace Health
