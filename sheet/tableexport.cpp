/*
 * Turns a TableContent into the bytes of an export file and writes them, and builds the names
 * proposed for exports. writeTableFile() picks the form by the path. One form is tableText(),
 * built line by line through tableLines() and lineOf() and encoded by gb2312Bytes(). The other is
 * workbookBytes(), which writes an .xlsx through libxlsxwriter into a temporary folder and reads
 * it back. The bytes then go to writeOutputFile() in one piece, and the name functions put a
 * serial and an exportTimeText() stamp into fixed patterns behind a slash.
 */
#include "sheet/tableexport.h"

#include "platform/outputfile.h"
#include "platform/platformrules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include <xlsxwriter.h>

#include <algorithm>

namespace {

const QChar Tab = QLatin1Char('\t');

// Each cell is followed by a tab, the last one too: cells "a" and "b" give "a\tb\t", and a row
// with no cells gives an empty line.
QString lineOf(const QStringList &cells)
{
    QString line;
    for (const QString &cell : cells)
        line += cell + Tab;
    return line;
}

// Column widths in characters: the longest text of the column, kept between
// a narrow minimum and a width that still fits on a screen.
constexpr double MinColumnWidth = 8;
constexpr double MaxColumnWidth = 80;

} // namespace

QStringList tableLines(const TableContent &table)
{
    QStringList lines;
    // One line per row plus the header line, which comes first even when the header is empty.
    lines.reserve(table.rows.size() + 1);
    lines << lineOf(table.header);
    for (const QStringList &row : table.rows)
        lines << lineOf(row);
    return lines;
}

QString tableText(const TableContent &table)
{
    return tableLines(table).join(QLatin1Char('\n'));
}

QByteArray gb2312Bytes(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("GB2312");
    // Without a GB2312 codec, the text falls back to the local 8-bit encoding.
    return codec ? codec->fromUnicode(text) : text.toLocal8Bit();
}

QByteArray workbookBytes(const TableContent &table, QString *error)
{
    // The folder holds the workbook and the library's own temporary files, and it is removed with
    // all of them when dir goes out of scope at any return.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = dir.errorString();
        return QByteArray();
    }
    const QString xlsx = dir.filePath(QStringLiteral("table.xlsx"));
    const QByteArray path = widePathBytes(hostSystem(), xlsx);
    const QByteArray tmp = QFile::encodeName(dir.path());
    lxw_workbook_options options = {};
    // The options keep only a pointer into tmp, which therefore stays alive until after
    // workbook_close().
    options.tmpdir = const_cast<char *>(tmp.constData());
    lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
    if (!workbook) {
        *error = QStringLiteral("the workbook could not be created");
        return QByteArray();
    }
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format *bold = workbook_add_format(workbook);
    format_set_bold(bold);

    // Widths start at the minimum for each header column and are extended for rows longer than the
    // header.
    QVector<double> widths(table.header.size(), MinColumnWidth);
    const auto writeRow = [&](lxw_row_t r, const QStringList &cells, lxw_format *format) {
        for (int c = 0; c < cells.size(); ++c) {
            if (c >= widths.size())
                widths.resize(c + 1);
            // Two characters of padding: a 10-character text asks for width 12.
            widths[c] = std::max(widths[c], double(cells[c].size()) + 2);
            // Empty texts are not written, so their cells stay blank in the workbook.
            if (!cells[c].isEmpty())
                worksheet_write_string(sheet, r, lxw_col_t(c), cells[c].toUtf8().constData(), format);
        }
    };
    writeRow(0, table.header, bold);
    for (int r = 0; r < table.rows.size(); ++r)
        writeRow(lxw_row_t(r + 1), table.rows[r], nullptr);
    for (int c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                             std::clamp(widths[c], MinColumnWidth, MaxColumnWidth), nullptr);
    // Freezing below the first row keeps the header in view while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);

    // workbook_close() writes the file and frees the workbook together with its sheet and format.
    const lxw_error result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        *error = QString::fromUtf8(lxw_strerror(result));
        return QByteArray();
    }
    QFile file(xlsx);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return QByteArray();
    }
    return file.readAll();
}

bool isWorkbookPath(const QString &path)
{
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

bool writeTableFile(const QString &path, const TableContent &table, QString *error, Replace replace)
{
    QByteArray bytes;
    if (isWorkbookPath(path)) {
        bytes = workbookBytes(table, error);
        // An empty result means workbookBytes() has set *error.
        if (bytes.isEmpty())
            return false;
    } else {
        // Any other name gets the text form, whatever its extension.
        bytes = gb2312Bytes(tableText(table));
    }
    // Whole or not at all: a cut-off table is worse than none.
    return writeOutputFile(path, bytes, replace, error);
}

QString exportTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
}

namespace {

// The slash that puts the name after the desktop folder, then the name,
// which holds the device's serial number, made safe.
QString proposedName(const QString &name)
{
    return QLatin1Char('/') + safeFileName(name);
}

} // namespace

QString historyExportName(int device, const QString &bmuSerial, const QString &time)
{
    // Device 0 gives "/<serial>+BMU Historical Data+<time>". Device 3 gives "/<serial>+BMS3
    // Historical Data+<time>", where the serial comes first because %2 stands first.
    if (device == 0)
        return proposedName(QStringLiteral("%1+BMU Historical Data+%2").arg(bmuSerial, time));
    return proposedName(
        QStringLiteral("%2+BMS%1 Historical Data+%3").arg(QString::number(device), bmuSerial, time));
}

QString cellsExportName(const QString &bmsName, const QString &bmsSerial, const QString &time)
{
    return proposedName(QStringLiteral("%2+%1 Cells Information %3").arg(bmsName, bmsSerial, time));
}

QString translationExportName(bool bmuLog, const QString &bmuSerial, const QString &time)
{
    // No separator stands between ")" and the time: "BMU Historical Info (<serial>)<time>".
    return proposedName(
        (bmuLog ? QStringLiteral("BMU Historical Info (%1)%2") : QStringLiteral("BMS Historical Info (%1)%2"))
            .arg(bmuSerial, time));
}

QString archiveExportName(const QString &bmuSerial, const QString &time)
{
    return proposedName(QStringLiteral("%1+Archive Event Log+%2").arg(bmuSerial, time));
}
