/*
 * Chooses a reader for a workbook by the first bytes of its content and passes the limits on.
 * readFirstSheet() reads the file whole, within maxEntryBytes, and hands the bytes to
 * readFirstSheetData(). That function sends them to the .xlsx, .xls or text reader.
 * sheetFailureText() words a failure for the user.
 */
#include "sheet/workbookreader.h"

#include "platform/boundedread.h"
#include "sheet/sheetgrid.h"
#include "sheet/textsheet.h"
#include "sheet/xlssheet.h"
#include "sheet/xlsxsheet.h"

#include <QBuffer>
#include <QDir>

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
    // "PK\5\6" is the end record that opens a zip archive with no entries.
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
    // Read whole, within the limit of one entry: an archive is unpacked from
    // memory like a binary workbook.
    const BoundedRead file = readBounded(path, limits.maxEntryBytes);
    if (file.tooLarge)
        return SheetRead::failure(tooLargeReason(limits.maxEntryBytes));
    if (!file.ok())
        return SheetRead::failure(file.error);
    return readFirstSheetData(file.bytes, limits);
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
        // Bytes given straight to readFirstSheetData() have not passed readBounded(), so the
        // binary workbook's size is checked here.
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
    // The path is shown with the platform's own separators.
    return QStringLiteral("The file %1 cannot be read: %2.").arg(QDir::toNativeSeparators(path), reason);
}
