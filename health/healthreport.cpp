/*
 * Builds a Report from collected input and rules, counts its findings by severity, and turns it
 * into the JSON that the command line and the bundle use. judge() runs check() once and stores the
 * findings together with the input, the rules and the time. reportJson() starts from the object
 * that findingsJson() builds and adds the report's own keys to it.
 */
#include "health/healthreport.h"

#include "health/healthcheck.h"
#include "health/healthoutput.h"

#include <QJsonArray>

#include <algorithm>

namespace Health {

int Report::count(Severity severity) const
{
    return int(std::count_if(findings.begin(), findings.end(),
                             [severity](const Finding &f) { return f.severity == severity; }));
}

bool Report::needsAttention() const
{
    // Info findings alone never call for attention.
    return count(Severity::Fault) > 0 || count(Severity::Warning) > 0;
}

Report judge(const Input &input, const Rules &rules, const QString &rulesFile, const QDateTime &time)
{
    Report r;
    r.time = time;
    r.input = input;
    r.rules = rules;
    r.rulesFile = rulesFile;
    r.findings = check(input, rules);
    return r;
}

QJsonObject reportJson(const Report &report)
{
    QJsonObject o = findingsJson(report.findings);
    o.insert(QStringLiteral("serial"), report.serial());
    o.insert(QStringLiteral("time"), report.time.toUTC().toString(Qt::ISODate));
    // An empty rulesFile stands for the rules built into the program.
    o.insert(QStringLiteral("rules"),
             report.rulesFile.isEmpty() ? QStringLiteral("shipped") : report.rulesFile);
    o.insert(QStringLiteral("notes"), QJsonArray::fromStringList(report.notes));
    return o;
}

} // namespace Health
