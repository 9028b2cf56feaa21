#include "sheet/textsheet.h"

#include "sheet/sheetgrid.h"

#include <QTextCodec>

namespace {

bool isText(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f')
            return false;
    }
    return true;
}

QString decode(const QByteArray &bytes, const char *codecName, int skip)
{
    QTextCodec *codec = QTextCodec::codecForName(codecName);
    if (!codec)
        return QString();
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(bytes.constData() + skip, bytes.size() - skip, &state);
}

// The separator is told by the first line (which ends at the first line
// break outside quotes): a tab if it holds one outside quotes, else a
// semicolon, else a comma. As in the table itself, a quote opens a quoted
// field only at the start of a field.
QChar separatorOf(const QString &text)
{
    const auto isCandidate = [](QChar c) {
        return c == QLatin1Char('\t') || c == QLatin1Char(';') || c == QLatin1Char(',');
    };
    bool quoted = false;
    bool semicolon = false;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < n && text.at(i + 1) == QLatin1Char('"'))
                ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
        } else if (c == QLatin1Char('"') && (i == 0 || isCandidate(text.at(i - 1)))) {
            quoted = true;
        } else if (c == QLatin1Char('\t')) {
            return c;
        } else if (c == QLatin1Char(';')) {
            semicolon = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            break;
        }
    }
    return semicolon ? QLatin1Char(';') : QLatin1Char(',');
}

} // namespace

QString decodeSheetText(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = decode(bytes, "UTF-8", 3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        text = decode(bytes, "UTF-16LE", 2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        text = decode(bytes, "UTF-16BE", 2);
    } else {
        QTextCodec::ConverterState state;
        text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0)
            text = decode(bytes, "GB18030", 0);
    }
    if (!isText(text))
        return QString();
    if (text.isNull())
        text = QLatin1String("");
    return text;
}

SheetRead readTextSheet(const QByteArray &bytes, const SheetLimits &limits)
{
    if (bytes.size() > limits.maxEntryBytes)
        return SheetRead::failure(tooLargeReason(limits.maxEntryBytes));
    const QString text = decodeSheetText(bytes);
    if (text.isNull())
        return SheetRead::failure(QStringLiteral("the file is neither a workbook nor a text table"));

    const QChar separator = separatorOf(text);
    const QChar quote = QLatin1Char('"');
    SheetGrid grid(limits);
    int row = 1;
    int column = 1;
    QString field;
    bool quoted = false;    // inside a quoted field
    bool fieldOpen = false; // something of the field has been read
    int line = 1;           // of the file, counting breaks inside quotes too
    int quoteLine = 0;      // where the quoted field being read opened
    const auto endField = [&]() {
        bool ok = true;
        if (!field.isEmpty())
            ok = grid.add(row, column, field);
        field.clear();
        fieldOpen = false;
        ++column;
        return ok;
    };
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') ||
            (c == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r'))))
            ++line;
        if (quoted) {
            if (c != quote) {
                field += c;
            } else if (i + 1 < n && text.at(i + 1) == quote) {
                field += quote;
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == quote && !fieldOpen) {
            quoted = true;
            fieldOpen = true;
            quoteLine = line;
        } else if (c == separator) {
            if (!endField())
                return SheetRead::failure(grid.error());
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (!endField())
                return SheetRead::failure(grid.error());
            ++row;
            column = 1;
        } else {
            field += c;
            fieldOpen = true;
        }
    }
    // A quote that is never closed would make the rest of the file one
    // field: a table cut short, or no table at all.
    if (quoted)
        return SheetRead::failure(
            QStringLiteral("the quoted field that opens on line %1 is never closed").arg(quoteLine));
    if (!endField())
        return SheetRead::failure(grid.error());
    return grid.take();
}
