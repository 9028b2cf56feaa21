#pragma once

#include <QByteArray>

// Little-endian numbers in a byte buffer, as the binary workbook formats
// store them. A number that would reach past the end of the buffer reads
// as 0: callers check lengths first, this keeps a slip from reading beyond.
inline quint32 le16(const QByteArray &b, qint64 at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint32(quint8(b.at(int(at)))) | quint32(quint8(b.at(int(at) + 1))) << 8;
}

inline quint32 le32(const QByteArray &b, qint64 at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    return le16(b, at) | le16(b, at + 2) << 16;
}

inline quint64 le64(const QByteArray &b, qint64 at)
{
    if (at < 0 || at + 8 > b.size())
        return 0;
    return quint64(le32(b, at)) | quint64(le32(b, at + 4)) << 32;
}
