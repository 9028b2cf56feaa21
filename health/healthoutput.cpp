/*
 * Writes findings as JSON and as tab-separated text. findingJson maps each finding onto the fixed
 * key list of findingKeys and turns absent place parts, values and empty texts into JSON null.
 * findingsJson wraps those objects with a count per severity. findingsTsv reuses the same objects,
 * so both forms carry the same fields in the same column order.
 */
#include "health/healthoutput.h"

#include <QJsonArray>
#include <QStringList>

namespace Health {

namespace {

QJsonValue placePart(int n)
{
    // A place part of 0 means "does not apply" and becomes null.
    return n > 0 ? QJsonValue(n) : QJsonValue();
}

QJsonValue numberOrNull(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString cellText(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers print without a decimal point and others with up to 15 significant digits;
        // a null value comes out as an empty cell.
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    QString t = v.toString();
    for (QChar &ch : t) {
        // Tabs and line breaks become spaces, so a field can never split a TSV row or shift its
        // columns.
        if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            ch = QLatin1Char(' ');
    }
    return t;
}

} // namespace

QStringList findingKeys()
{
    return {QStringLiteral("severity"), QStringLiteral("code"),  QStringLiteral("bms"),
            QStringLiteral("module"),   QStringLiteral("cell"),  QStringLiteral("sensor"),
            QStringLiteral("value"),    QStringLiteral("limit"), QStringLiteral("unit"),
            QStringLiteral("text"),     QStringLiteral("hint"),  QStringLiteral("firstTime"),
            QStringLiteral("lastTime")};
}

QJsonObject findingJson(const Finding &f)
{
    // This array must keep the same order and length as findingKeys, because values are paired
    // with keys by index.
    const QJsonValue values[] = {severityName(f.severity),
                                 f.code,
                                 placePart(f.place.bms),
                                 placePart(f.place.module),
                                 placePart(f.place.cell),
                                 placePart(f.place.sensor),
                                 numberOrNull(f.value),
                                 numberOrNull(f.limit),
                                 textOrNull(f.unit),
                                 f.text,
                                 f.hint,
                                 textOrNull(f.firstTime),
                                 textOrNull(f.lastTime)};
    const QStringList keys = findingKeys();
    QJsonObject o;
    for (int i = 0; i < keys.size(); ++i)
        o.insert(keys.at(i), values[i]);
    return o;
}

QJsonObject findingsJson(const QVector<Finding> &findings)
{
    QJsonArray list;
    int counts[3] = {0, 0, 0};
    for (const Finding &f : findings) {
        list.append(findingJson(f));
        // Counters are indexed by the Severity's integer value, so the three slots follow its
        // declared order.
        ++counts[int(f.severity)];
    }
    QJsonObject summary;
    // "faults", "warnings", "infos".
    for (Severity s : {Severity::Fault, Severity::Warning, Severity::Info})
        summary.insert(severityName(s) + QLatin1Char('s'), counts[int(s)]);
    QJsonObject o;
    o.insert(QStringLiteral("version"), OutputVersion);
    o.insert(QStringLiteral("summary"), summary);
    o.insert(QStringLiteral("findings"), list);
    return o;
}

QString findingsTsv(const QVector<Finding> &findings)
{
    const QStringList keys = findingKeys();
    // The first line is the header of key names.
    QStringList lines{keys.join(QLatin1Char('\t'))};
    for (const Finding &f : findings) {
        const QJsonObject o = findingJson(f);
        QStringList cells;
        for (const QString &k : keys)
            cells << cellText(o.value(k));
        lines << cells.join(QLatin1Char('\t'));
    }
    // Every row, the last one included, ends with a newline.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace Health
