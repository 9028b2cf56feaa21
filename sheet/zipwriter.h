#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>

// Writes a zip archive, entry by entry (deflated), through minizip onto a
// QIODevice opened for writing (a QSaveFile, a QBuffer). The archive is
// whole once close() has written its central directory.
class ZipWriter
{
public:
    explicit ZipWriter(QIODevice *device);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // False when the device cannot take an archive.
    bool open();
    // One entry; name is its path inside the archive ("bms-1.json"), time
    // its modification time (local time, as zip keeps it).
    bool add(const QString &name, const QByteArray &bytes, const QDateTime &time);
    // Writes the central directory; the archive is complete when true.
    bool close();
    // Why the last step failed.
    const QString &error() const { return m_error; }

private:
    bool fail(const QString &reason);

    QIODevice *m_device;
    void *m_zip = nullptr;
    QString m_error;
};
