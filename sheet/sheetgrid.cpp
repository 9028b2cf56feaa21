/*
 * Gathers cells from the sheet readers into a dense used range, and formats numbers and serial
 * dates the way the readers hand them out. add() checks each cell against the limits as it comes,
 * keeping the running bounds of the range and a count of text characters, so a reader stops at the
 * first cell over a limit and passes on error(). take() then lays the kept cells into rows, in the
 * order they were added, and empties the grid. The reason texts are shared by all readers, so
 * their failures read alike.
 */
#include "sheet/sheetgrid.h"

#include "platform/boundedread.h"

#include <QDate>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>

bool SheetGrid::add(int row, int column, const QString &text, bool withoutResult)
{
    if (row < 1 || row > limits_.maxRows) {
        error_ =
            row < 1 ? QStringLiteral("a cell lies before the first row") : tooManyRowsReason(limits_.maxRows);
        return false;
    }
    if (column < 1 || column > limits_.maxColumns) {
        error_ = QStringLiteral("a cell lies beyond column %1").arg(limits_.maxColumns);
        return false;
    }
    // Stop as soon as the cells found, or the range they span, pass the
    // limit (a file may repeat one cell over and over).
    if (qint64(cells_.size()) >= limits_.maxCells) {
        error_ = cellsReason(limits_.maxCells);
        return false;
    }
    // The first cell sets the bounds outright; otherwise the zero start values would pull every
    // range back to row and column 0.
    if (cells_.empty()) {
        minRow_ = maxRow_ = row;
        minColumn_ = maxColumn_ = column;
    } else {
        minRow_ = std::min(minRow_, row);
        maxRow_ = std::max(maxRow_, row);
        minColumn_ = std::min(minColumn_, column);
        maxColumn_ = std::max(maxColumn_, column);
    }
    // take() allocates the span, not the count. Two cells, one at row 1, column 1 and one at row
    // 1,000,000, column 30, make 1,000,000 × 30 = 30,000,000 places, which is over the default
    // 20,000,000. The qint64 keeps 1048576 × 16384 from overflowing an int.
    if ((qint64(maxRow_) - minRow_ + 1) * (qint64(maxColumn_) - minColumn_ + 1) > limits_.maxCells) {
        error_ = cellsReason(limits_.maxCells);
        return false;
    }
    // A text shared with other cells still counts in full for each.
    textChars_ += text.size();
    if (textChars_ > limits_.maxTextChars) {
        error_ = textReason(limits_.maxTextChars);
        return false;
    }
    // Cells are kept in arrival order, duplicates included; take() resolves them by letting the
    // last one win.
    cells_.push_back(Cell{row, column, text, withoutResult});
    return true;
}

SheetRead SheetGrid::take()
{
    SheetRead result;
    if (cells_.empty())
        return result;
    const qint64 height = qint64(maxRow_) - minRow_ + 1;
    const qint64 width = qint64(maxColumn_) - minColumn_ + 1;
    if (height * width > limits_.maxCells)
        return SheetRead::failure(cellsReason(limits_.maxCells));
    QStringList emptyRow;
    emptyRow.reserve(int(width));
    for (int c = 0; c < width; ++c)
        emptyRow.append(QString());
    // Every row starts as width empty strings, so a place no cell was added to reads as empty
    // text.
    result.rows = QVector<QStringList>(int(height), emptyRow);
    // Formulas without a result; a later cell at the same place decides.
    QSet<qint64> marked;
    // One number per place. Because a column is always below width, row 2, column 3 in a width of
    // 5 gives 13, and 13 / 5 and 13 % 5 give 2 and 3 back.
    const auto key = [width](const SheetPlace &p) { return qint64(p.row) * width + p.column; };
    for (Cell &cell : cells_) {
        const SheetPlace place{cell.row - minRow_, cell.column - minColumn_};
        result.rows[place.row][place.column] = std::move(cell.text);
        // A later cell with a result clears an earlier mark, so only the last cell added at a
        // place decides. The isEmpty test skips the lookup when nothing is marked.
        if (cell.withoutResult)
            marked.insert(key(place));
        else if (!marked.isEmpty())
            marked.remove(key(place));
    }
    // The texts were moved out, so the kept cells are dropped; a second take() returns an empty
    // result.
    cells_.clear();
    result.withoutResult.reserve(marked.size());
    for (const qint64 k : qAsConst(marked))
        result.withoutResult.append(SheetPlace{int(k / width), int(k % width)});
    // Sorted by row, then column, because SheetRead::lacksResult() finds places by binary search.
    std::sort(result.withoutResult.begin(), result.withoutResult.end());
    return result;
}

// Limits use English digit grouping whatever the system locale, so 20000000 shows as "20,000,000".
QString cellsReason(qint64 maxCells)
{
    return QStringLiteral("the used range holds more than %1 cells")
        .arg(QLocale(QLocale::English).toString(maxCells));
}

QString tooManyRowsReason(int maxRows)
{
    return QStringLiteral("the sheet has more than %1 rows").arg(QLocale(QLocale::English).toString(maxRows));
}

QString tooLargeReason(qint64 maxBytes)
{
    return QStringLiteral("the content is ") + sizeLimitText(maxBytes);
}

QString textReason(qint64 maxChars, const QString &what)
{
    return QStringLiteral("%1 hold more than %2 characters of text")
        .arg(what, QLocale(QLocale::English).toString(maxChars));
}

QString numberText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Whole values below 10^15 in size print as integers: 5.0 gives "5" and -3.0 gives "-3". Other
    // values keep up to 15 significant digits, so 12.5 gives "12.5".
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QString serialDateText(double serial, bool date1904, NumberKind kind)
{
    // 9999-12-31 is the last day a spreadsheet can show (serial 2958465 in
    // the 1900 system); negative serials have no date at all.
    const double lastDay = date1904 ? 2957003.0 : 2958465.0;
    // A Plain kind, an infinity, NaN, a negative serial or a serial past the last day keeps its
    // number text.
    if (kind == NumberKind::Plain || !std::isfinite(serial) || serial < 0 || serial >= lastDay + 1)
        return numberText(serial);
    qint64 days = qint64(std::floor(serial));
    // The fraction becomes whole seconds, rounded: 61.5 gives 61 days and 43200 seconds,
    // "12:00:00". A fraction that rounds to a full day, such as 0.999999999, carries into the next
    // day with 0 seconds.
    qint64 seconds = qint64(std::llround((serial - double(days)) * 86400.0));
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // This is tested after the carry, so a TimeOnly value that rounds up to a full day shows with
    // a date and 00:00:00.
    if (kind == NumberKind::TimeOnly && days == 0)
        return time;
    QString date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days).toString(Qt::ISODate);
    } else if (days == 60) {
        // QDate cannot hold this day, so its text is written out.
        date = QStringLiteral("1900-02-29");
    } else {
        // Serial 1 is 1900-01-01; from serial 61 on, the invented leap day
        // shifts every date by one.
        date = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days).toString(Qt::ISODate);
    }
    return date + QLatin1Char('T') + time;
}
