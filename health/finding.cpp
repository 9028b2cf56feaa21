/*
 * Helpers over findings name a severity, order a report, word a place and pick the worst severity.
 * They rely on Severity's declared order: Fault has the lowest integer value, so comparing
 * integers ranks severity.
 */
#include "health/finding.h"

#include <QStringList>

#include <algorithm>
#include <tuple>

namespace Health {

QString severityName(Severity severity)
{
    switch (severity) {
    case Severity::Fault:
        return QStringLiteral("fault");
    case Severity::Warning:
        return QStringLiteral("warning");
    case Severity::Info:
        break;
    }
    return QStringLiteral("info");
}

void sortFindings(QVector<Finding> &findings)
{
    std::stable_sort(findings.begin(), findings.end(), [](const Finding &a, const Finding &b) {
        // An ascending tuple compare: severity first (faults at 0), then the code as text, then
        // the place parts. A part of 0 puts system-wide findings ahead. Because the sort is
        // stable, ties keep the order the rules gave them.
        return std::make_tuple(int(a.severity), a.code, a.place.bms, a.place.module, a.place.cell,
                               a.place.sensor) < std::make_tuple(int(b.severity), b.code, b.place.bms,
                                                                 b.place.module, b.place.cell,
                                                                 b.place.sensor);
    });
}

QString placeText(const Place &place)
{
    QStringList parts;
    if (place.bms > 0)
        parts << QStringLiteral("BMS %1").arg(place.bms);
    if (place.module > 0)
        parts << QStringLiteral("module %1").arg(place.module);
    if (place.cell > 0)
        parts << QStringLiteral("cell %1").arg(place.cell);
    if (place.sensor > 0)
        parts << QStringLiteral("sensor %1").arg(place.sensor);
    // Each part above 0 is named in order; a place with none of them is "system".
    return parts.isEmpty() ? QStringLiteral("system") : parts.join(QLatin1Char(' '));
}

std::optional<Severity> worstSeverity(const QVector<Finding> &findings)
{
    std::optional<Severity> worst;
    for (const Finding &f : findings) {
        // The lowest integer value is the most severe, so a single fault makes the result Fault.
        if (!worst || int(f.severity) < int(*worst))
            worst = f.severity;
    }
    return worst;
}

} // namespace Health
