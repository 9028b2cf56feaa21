#include "sheet/workbookreader.h"

#include "sheet/sheetgrid.h"
#include "sheet/textsheet.h"
#include "sheet/xlssheet.h"
#include "sheet/xlsxsheet.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace {

enum class FileKind
{
    Empty,
    Zip,
    Ole2,
    Text
};

FileKind kindOf(const QByteArray &head)
{
    if (head.isEmpty())
        return FileKind::Empty;
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return FileKind::Zip;
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return FileKind::Ole2;
    return FileKind::Text;
}

SheetRead emptyFile()
{
    return SheetRead::failure(QStringLiteral("the file is empty"));
}

} // namespace

SheetRead readFirstSheet(const QString &path, const SheetLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SheetRead::failure(file.errorString());
    const FileKind kind = kindOf(file.peek(8));
    if (kind == FileKind::Empty)
        return emptyFile();
    if (kind == FileKind::Zip)
        return readXlsxSheet(&file, limits);
    // Binary workbooks and text tables are read whole.
    if (file.size() > limits.maxEntryBytes)
        return SheetRead::failure(tooLargeReason(limits.maxEntryBytes));
    const QByteArray bytes = file.readAll();
    if (kind == FileKind::Ole2)
        return readXlsSheet(bytes, limits);
    return readTextSheet(bytes, limits);
}

SheetRead readFirstSheetData(const QByteArray &bytes, const SheetLimits &limits)
{
    switch (kindOf(bytes.left(8))) {
    case FileKind::Empty:
        return emptyFile();
    case FileKind::Zip: {
        QBuffer buffer;
        buffer.setData(bytes);
        return readXlsxSheet(&buffer, limits);
    }
    case FileKind::Ole2:
        if (bytes.size() > limits.maxEntryBytes)
            return SheetRead::failure(tooLargeReason(limits.maxEntryBytes));
        return readXlsSheet(bytes, limits);
    case FileKind::Text:
        break;
    }
    return readTextSheet(bytes, limits);
}

QString sheetFailureText(const QString &path, const QString &reason)
{
    return QStringLiteral("The file %1 cannot be read: %2.").arg(QDir::toNativeSeparators(path), reason);
}
