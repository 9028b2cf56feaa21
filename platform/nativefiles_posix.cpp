/*
 * POSIX forms of the native file operations: rename for replacing in one step, fsync for the disk,
 * and argv bytes decoded as file names.
 */
#include "platform/nativefiles.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    // rename() replaces the entry at `to` as it is, a link included.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool syncToDisk(QFileDevice *file)
{
    // flush first moves Qt's buffered bytes to the descriptor, and fsync then has the kernel write
    // them out; false when either fails.
    return file->flush() && ::fsync(file->handle()) == 0;
}

QStringList programArguments(int argc, char **argv)
{
    QStringList words;
    // Starts at 1: argv[0] is the program's name.
    for (int i = 1; i < argc; ++i)
        words << QFile::decodeName(argv[i]);
    return words;
}
