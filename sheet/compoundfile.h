#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The streams of an OLE2 compound file (the container of binary ".xls"
// workbooks), read from the whole file held in memory.
//
// Layout: a 512-byte header (signature D0 CF 11 E0 A1 B1 1A E1, sector
// size 512 or 4096 bytes, the first 109 FAT sector numbers, where the
// directory, the mini FAT and further FAT sector lists (DIFAT) start), then
// sectors; sector n lies at (n + 1) * sector size. The FAT chains sectors:
// entry n names the sector after n, FFFFFFFE ends a chain. The directory is
// a chain of 128-byte entries (UTF-16 name, type, left/right sibling and
// child as a tree, first sector, size); entry 0 is the root storage, whose
// chain is the mini stream. A stream under 4096 bytes lives in the mini
// stream in 64-byte sectors chained by the mini FAT.
//
// Nothing in the file is trusted: every sector number is checked against
// the file, every chain may visit a sector once only, a stream may not be
// longer than the file, and no table is read past its end.
class CompoundFile
{
public:
    // Reads the header, the FAT, the directory and the mini FAT; false
    // (with error() set) when the file is no compound file or is damaged.
    bool open(const QByteArray &file);
    const QString &error() const { return error_; }

    // The content of a stream directly under the root storage, its name
    // compared without regard to case; *found tells whether it exists.
    // Empty with error() set when the stream is damaged.
    QByteArray stream(const QString &name, bool *found);

private:
    struct Entry
    {
        QString name;
        int type = 0; // 1 storage, 2 stream, 5 root
        quint32 left = 0, right = 0, child = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    bool fail(const QString &reason);
    // The bytes of a chain of regular sectors (mini = false) or of mini
    // sectors, cut to size bytes.
    QByteArray chain(quint32 first, qint64 size, bool mini);

    QByteArray file_;
    int sectorSize_ = 512;
    quint64 sectorCount_ = 0; // whole sectors the file holds after the header
    QVector<quint32> fat_;
    QVector<quint32> miniFat_;
    QByteArray miniStream_;
    QVector<Entry> entries_;
    quint32 miniCutoff_ = 4096;
    QString error_;
};
