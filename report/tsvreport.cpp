#include "report/tsvreport.h"

#include <QJsonArray>
#include <QStringList>

namespace Report {

namespace {

QString cellText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t;
}

QString scalarText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::String:
        return cellText(v.toString());
    default:
        return QString();
    }
}

void appendTsv(const QJsonObject &object, const QString &prefix, QStringList *lines, QStringList *tables)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix + it.key();
        const QJsonValue v = it.value();
        if (v.isObject()) {
            appendTsv(v.toObject(), key + QLatin1Char('.'), lines, tables);
        } else if (v.isArray() && !v.toArray().isEmpty() && v.toArray().first().isObject()) {
            // A list of records: a table of its own after the values.
            const QJsonArray rows = v.toArray();
            const QStringList columns = rows.first().toObject().keys();
            QStringList table{key, columns.join(QLatin1Char('\t'))};
            for (const QJsonValue &row : rows) {
                QStringList cells;
                for (const QString &c : columns)
                    cells << scalarText(row.toObject().value(c));
                table << cells.join(QLatin1Char('\t'));
            }
            *tables << table.join(QLatin1Char('\n'));
        } else if (v.isArray()) {
            QStringList cells{key};
            for (const QJsonValue &item : v.toArray())
                cells << scalarText(item);
            *lines << cells.join(QLatin1Char('\t'));
        } else {
            *lines << key + QLatin1Char('\t') + scalarText(v);
        }
    }
}

} // namespace

QString tsvText(const QJsonObject &object)
{
    QStringList lines;
    QStringList tables;
    appendTsv(object, QString(), &lines, &tables);
    QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    for (const QString &t : tables)
        text += QLatin1Char('\n') + t + QLatin1Char('\n');
    return text;
}

QString tsvTables(const QVector<TableContent> &tables)
{
    QStringList blocks;
    for (const TableContent &t : tables) {
        QStringList lines;
        QStringList header;
        for (const QString &h : t.header)
            header << cellText(h);
        lines << header.join(QLatin1Char('\t'));
        for (const QStringList &row : t.rows) {
            QStringList cells;
            for (const QString &c : row)
                cells << cellText(c);
            lines << cells.join(QLatin1Char('\t'));
        }
        blocks << lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    return blocks.join(QLatin1Char('\n'));
}

} // namespace Report
