/*
 * Turns JSON objects and ready-made tables into tab-separated text. tsvText runs flatten once over
 * the object to get one row of scalar columns and to collect each list of records. It then runs
 * flatten again over each record, with no table sink, and lines each record's cells up against the
 * columns of that list's first record. cellText and scalarText make each cell one line of text,
 * and lines joins a header and its rows into newline-ended lines.
 */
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
        // Whole numbers print without a decimal part: 3.0 gives "3". A value such as 2.5 falls
        // through and prints with up to 15 significant digits, as "2.5".
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::String:
        return cellText(v.toString());
    // Null and undefined values give an empty cell, and so do arrays or objects nested inside a
    // list of scalars.
    default:
        return QString();
    }
}

// The scalars of an object, nested objects flattened as "outer.inner" and a
// list of scalars as one cell of comma-separated values, in key order;
// lists of records go to *tables by their key.
void flatten(const QJsonObject &object, const QString &prefix, QStringList *columns, QStringList *cells,
             QVector<QPair<QString, QJsonArray>> *tables)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix + it.key();
        const QJsonValue v = it.value();
        if (v.isObject()) {
            flatten(v.toObject(), key + QLatin1Char('.'), columns, cells, tables);
        } else if (v.isArray() && !v.toArray().isEmpty() && v.toArray().first().isObject()) {
            if (tables)
                tables->append({key, v.toArray()});
        } else if (v.isArray()) {
            QStringList items;
            for (const QJsonValue &item : v.toArray())
                items << scalarText(item);
            *columns << key;
            *cells << items.join(QLatin1Char(','));
        } else {
            *columns << key;
            *cells << scalarText(v);
        }
    }
}

QString lines(const QStringList &header, const QVector<QStringList> &rows)
{
    // Every line ends in a newline, the last one included. Joining the blocks with one more
    // newline therefore leaves a blank line between tables.
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QStringList &row : rows)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

} // namespace

QString tsvText(const QJsonObject &object)
{
    QStringList columns;
    QStringList cells;
    QVector<QPair<QString, QJsonArray>> tables;
    flatten(object, QString(), &columns, &cells, &tables);
    QStringList blocks{lines(columns, {cells})};
    // Each list of records as a table of its own: the columns of its first
    // record, one row per record.
    for (const auto &table : qAsConst(tables)) {
        QStringList header;
        QStringList unused;
        // Only the first record's columns are kept, as the header. Its cells are thrown away here
        // and read again in the loop below.
        flatten(table.second.first().toObject(), QString(), &header, &unused, nullptr);
        QVector<QStringList> rows;
        for (const QJsonValue &record : table.second) {
            QStringList recordColumns;
            QStringList recordCells;
            flatten(record.toObject(), QString(), &recordColumns, &recordCells, nullptr);
            QStringList row;
            for (const QString &c : qAsConst(header)) {
                // Cells are looked up by column name. A record missing a column gets an empty cell
                // there, and columns the first record lacked are dropped. For example, header a,b
                // with the record {b:1,c:2} gives an empty cell, then 1.
                const int at = recordColumns.indexOf(c);
                row << (at < 0 ? QString() : recordCells.at(at));
            }
            rows.append(row);
        }
        blocks << lines(header, rows);
    }
    return blocks.join(QLatin1Char('\n'));
}

// Each header text and each cell goes through cellText. A block's lines are joined and then given
// one trailing newline, so joining the blocks adds the blank line between tables.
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
