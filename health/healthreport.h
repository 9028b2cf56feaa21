#pragma once

#include "health/finding.h"
#include "health/healthinput.h"
#include "health/healthrules.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// One health check as a whole, as every front end hands it on (printed,
// kept in a support bundle, drawn into the service report, stored in an
// archive): what was read and when, the rules it was judged by, what the
// collection could not read, and the findings in their stable order.
namespace Health {

struct Report
{
    QDateTime time; // when the collection started (UTC)
    Input input;
    Rules rules;
    QString rulesFile; // the rules file the levels came from; empty: the shipped rules
    QStringList notes; // reads that were tried again or given up
    QVector<Finding> findings;

    QString serial() const { return input.system.identity.serial; }
    int count(Severity severity) const;
    // A warning or a fault among the findings: the battery needs looking at.
    bool needsAttention() const;
};

// Judges input by rules (check()) into a report made at time.
Report judge(const Input &input, const Rules &rules, const QString &rulesFile, const QDateTime &time);

// The report as the command line prints it and the bundle keeps it
// (health.json): findingsJson() with the battery's serial number, the time
// of the collection, the rules file ("shipped" for the program's own) and
// the notes of the collection.
//
//   {"version": 1, "serial": "...", "time": "2026-12-13T21:16:34Z",
//    "rules": "shipped", "notes": [...],
//    "summary": {"faults": 1, "warnings": 2, "infos": 0},
//    "findings": [...]}
QJsonObject reportJson(const Report &report);

} // namespace Health

Q_DECLARE_METATYPE(Health::Report)
