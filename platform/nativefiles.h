#pragma once

#include <QString>
#include <QStringList>

class QFileDevice;

// The few file operations Qt leaves to each system, one function each
// (nativefiles_posix.cpp, nativefiles_windows.cpp).

// Renames the file from over the path to, replacing in one step whatever is
// there: a file, or a symbolic link itself (never the file it points to).
// Both lie in the same folder. False with the system's reason.
bool replaceFile(const QString &from, const QString &to, QString *error);

// Hands what was written to the file down to the disk, so that a rename
// after it never leaves an empty file behind a power cut.
bool syncToDisk(QFileDevice *file);

// The words after the program's name as the system handed them over. On
// Linux they are bytes, decoded as file names are (QFile::decodeName), so a
// name that is not UTF-8 still opens once installFileNameCodec() is in
// place; Windows hands over UTF-16, which Qt keeps.
QStringList programArguments(int argc, char **argv);
