/*
 * Small helpers that give JSON objects their shared layout: a version stamp, a direction word for
 * a signed current, and window texts stripped of their trailing separators.
 */
#include "report/jsonconventions.h"

namespace Report {

QJsonObject versioned(QJsonObject object)
{
    object.insert(QStringLiteral("version"), JsonVersion);
    return object;
}

QString currentDirection(int deciAmps)
{
    if (deciAmps < 0)
        return QStringLiteral("charging");
    return deciAmps > 0 ? QStringLiteral("discharging") : QStringLiteral("idle");
}

QString plainText(const QString &text)
{
    QString t = text.trimmed();
    // Trims again after every chop, so a mixed ending such as "Over Voltage; , " reduces to "Over
    // Voltage".
    while (t.endsWith(QLatin1Char(';')) || t.endsWith(QLatin1Char(',')))
        t = t.chopped(1).trimmed();
    return t;
}

QStringList plainTexts(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        const QString t = plainText(line);
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

} // namespace Report
