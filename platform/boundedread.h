#pragma once

#include <QByteArray>
#include <QString>

// Reading a file the user named (a workbook, a snapshot, a firmware image):
// whole, but never more than the reader can use. The bound holds for what is
// read, not for the size the file system states: a device or a file of the
// kernel's says 0 bytes and never ends, a file may grow while it is read.
//
// Only a regular file (or a link to one) is read. A folder, a device, a named
// pipe or a socket is refused before it is opened: opening a pipe without a
// writer would wait for one, and /dev/zero would never end.
struct BoundedRead
{
    QByteArray bytes;
    QString error;         // why nothing was read, in words that follow "cannot be read: "
    bool tooLarge = false; // the file holds more than the bound (error says so too)

    bool ok() const { return error.isEmpty(); }
};

// The whole content of the file at path when it holds at most maxBytes;
// otherwise no bytes and the reason.
BoundedRead readBounded(const QString &path, qint64 maxBytes);

// "larger than 64 MB", "larger than 2048 bytes": the bound as the reasons
// word it.
QString sizeLimitText(qint64 maxBytes);
