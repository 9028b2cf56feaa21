#pragma once

#include "sheet/sheetread.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

// The entries of a zip archive, read through minizip from a QIODevice (a
// file or a buffer in memory). Every entry is bounded: its declared size
// and the bytes it actually inflates to must stay within the entry limit,
// and its CRC is checked when it has been read to the end.
class ZipPackage
{
public:
    // A part of the package, read whole.
    struct Part
    {
        QByteArray bytes;
        bool found = false;
        QString error; // why it could not be read; empty when it was
    };

    ZipPackage(QIODevice *device, const SheetLimits &limits);
    ~ZipPackage();
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    // False when the device holds no readable archive.
    bool open();

    // Hands the entry to parse as a stream, inflated as it is read; parse
    // returns an empty text or the reason it failed. *found tells whether
    // the entry exists. Returns the reason the entry could not be read (a
    // failure of the stream explains any parse error it caused), or empty.
    QString stream(const QString &name, bool *found, const std::function<QString(QIODevice *)> &parse);

    // A small part read whole.
    Part read(const QString &name);

private:
    QIODevice *device_;
    SheetLimits limits_;
    void *zip_ = nullptr;
};
