#include "sheet/xlssheet.h"

#include "sheet/sheetgrid.h"

#include <QFile>

#include <freexl.h>

namespace {

// Closes the handle whatever happened: FreeXL wants it closed even when
// opening failed half way.
struct Handle
{
    const void *h = nullptr;
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
};

QString cellText(const FreeXL_CellValue &value)
{
    switch (value.type) {
    case FREEXL_CELL_INT:
        return QString::number(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return numberText(value.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME:
        return value.value.text_value ? QString::fromUtf8(value.value.text_value) : QString();
    case FREEXL_CELL_DATE:
        return value.value.text_value
                   ? QString::fromUtf8(value.value.text_value) + QStringLiteral("T00:00:00")
                   : QString();
    case FREEXL_CELL_DATETIME: {
        // "YYYY-MM-DD HH:MM:SS" -> ISO form with a T.
        QString text = value.value.text_value ? QString::fromUtf8(value.value.text_value) : QString();
        if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
            text[10] = QLatin1Char('T');
        return text;
    }
    default:
        return QString();
    }
}

QString freexlReason(int code)
{
    switch (code) {
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("the workbook is too large");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("the file holds no workbook");
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the file cannot be opened");
    default:
        return QStringLiteral("the workbook is damaged or of an unsupported kind (%1)").arg(code);
    }
}

} // namespace

SheetRead readXlsSheet(const QString &path, const SheetLimits &limits)
{
    Handle handle;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle.h);
    if (opened != FREEXL_OK)
        return SheetRead::failure(freexlReason(opened));
    // An OK result does not promise a handle.
    if (!handle.h)
        return SheetRead::failure(QStringLiteral("the workbook could not be opened"));

    unsigned int info = 0;
    if (freexl_get_info(handle.h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return SheetRead::failure(QStringLiteral("the workbook is protected by a password"));
    if (freexl_get_info(handle.h, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0)
        return SheetRead::failure(QStringLiteral("the workbook lists no worksheet"));
    if (freexl_select_active_worksheet(handle.h, 0) != FREEXL_OK)
        return SheetRead::failure(QStringLiteral("the first worksheet cannot be read"));

    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle.h, &rows, &columns) != FREEXL_OK)
        return SheetRead::failure(QStringLiteral("the first worksheet cannot be read"));
    if (rows > unsigned(limits.maxRows))
        return SheetRead::failure(tooManyRowsReason(limits.maxRows));
    if (columns > limits.maxColumns)
        return SheetRead::failure(QStringLiteral("a cell lies beyond column %1").arg(limits.maxColumns));

    SheetGrid grid(limits);
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(handle.h, r, c, &value) != FREEXL_OK)
                return SheetRead::failure(QStringLiteral("the first worksheet is damaged"));
            if (value.type == FREEXL_CELL_NULL)
                continue;
            if (!grid.add(int(r) + 1, int(c) + 1, cellText(value)))
                return SheetRead::failure(grid.error());
        }
    }
    return grid.take();
}
