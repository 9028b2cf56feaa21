#include "platform/nativefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>

#include <io.h>
#include <windows.h>

namespace {

const wchar_t *wide(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}

} // namespace

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    // MoveFileEx replaces the entry at `to`, a link included, and waits until
    // the move is on the disk.
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    if (MoveFileExW(wide(source), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    *error = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("the file could not be renamed");
    LocalFree(text);
    return false;
}

bool syncToDisk(QFileDevice *file)
{
    return file->flush() && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file->handle())));
}

QStringList programArguments(int, char **)
{
    // The 8-bit argv of Windows holds the ANSI code page; Qt takes the
    // arguments from the UTF-16 command line instead.
    return QCoreApplication::arguments().mid(1);
}
