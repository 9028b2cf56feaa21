/*
 * Builds a zip archive on a writable QIODevice through minizip. open() starts it, add() writes one
 * deflated entry at a time, and close() writes the central directory. Each failing step stores its
 * reason through fail(), where error() can read it. The destructor still closes an archive left
 * open.
 */
#include "sheet/zipwriter.h"

#include "sheet/zipdeviceio.h"

#include <zip.h>

ZipWriter::ZipWriter(QIODevice *device) : m_device(device) {}

ZipWriter::~ZipWriter()
{
    // An archive not closed is left incomplete (its writer discards it).
    if (m_zip)
        zipClose(m_zip, nullptr);
}

bool ZipWriter::fail(const QString &reason)
{
    // Returns false so that each caller can record the reason and return in one statement.
    m_error = reason;
    return false;
}

bool ZipWriter::open()
{
    // The device must already be open and writable; open() does not open it.
    if (!m_device->isOpen() || !m_device->isWritable())
        return fail(QStringLiteral("The archive's file is not open for writing."));
    zlib_filefunc64_def functions = zipDeviceFunctions();
    m_zip = zipOpen2_64(m_device, APPEND_STATUS_CREATE, nullptr, &functions);
    return m_zip ? true : fail(QStringLiteral("The archive could not be started."));
}

bool ZipWriter::add(const QString &name, const QByteArray &bytes, const QDateTime &time)
{
    if (!m_zip)
        return fail(QStringLiteral("The archive is not open."));
    zip_fileinfo info = {};
    // Zip keeps a wall-clock time with no zone, so the time is converted to local first. tm_mon
    // counts from 0, hence month minus one, while tm_year takes the full year as QDate gives it.
    const QDateTime local = time.toLocalTime();
    info.tmz_date.tm_sec = uInt(local.time().second());
    info.tmz_date.tm_min = uInt(local.time().minute());
    info.tmz_date.tm_hour = uInt(local.time().hour());
    info.tmz_date.tm_mday = uInt(local.date().day());
    info.tmz_date.tm_mon = uInt(local.date().month() - 1);
    info.tmz_date.tm_year = uInt(local.date().year());
    const QByteArray entry = name.toUtf8();
    // Bit 11 of the general purpose flags: the entry's name is UTF-8. An
    // entry of a QByteArray stays below 4 GiB, so no zip64 extra field.
    constexpr uLong Utf8Names = 1 << 11;
    // The negative window bits (-MAX_WBITS) produce raw deflate data with no zlib header, which is
    // the form zip entries hold.
    if (zipOpenNewFileInZip4_64(m_zip, entry.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 0, Utf8Names, 0) != ZIP_OK)
        return fail(QStringLiteral("%1 could not be added to the archive.").arg(name));
    // An empty byte array skips the write call, but the entry is still opened and closed, so it
    // appears in the archive with no data.
    const bool written =
        bytes.isEmpty() || zipWriteInFileInZip(m_zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
    // The entry is closed even when the write failed, so minizip is never left with an entry open.
    const bool closed = zipCloseFileInZip(m_zip) == ZIP_OK;
    if (!written || !closed)
        return fail(QStringLiteral("%1 could not be written to the archive.").arg(name));
    return true;
}

bool ZipWriter::close()
{
    if (!m_zip)
        return fail(QStringLiteral("The archive is not open."));
    const int result = zipClose(m_zip, nullptr);
    // The handle is cleared before the result is checked, so the destructor does not close the
    // archive a second time even when completing it failed.
    m_zip = nullptr;
    return result == ZIP_OK ? true : fail(QStringLiteral("The archive could not be completed."));
}
