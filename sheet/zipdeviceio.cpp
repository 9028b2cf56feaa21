/*
 * Adapts minizip's 64-bit file functions to a QIODevice that is already open. The open callback
 * hands back the device pointer it was given, and that pointer becomes the stream. Read, write,
 * tell and seek forward to that device. Close and error report success without touching the
 * device, so the caller keeps owning it and closes it.
 */
#include "sheet/zipdeviceio.h"

#include <QIODevice>

namespace {

voidpf deviceOpen(voidpf, const void *device, int)
{
    return const_cast<void *>(device);
}

uLong deviceRead(voidpf, voidpf stream, void *buffer, uLong size)
{
    const qint64 n = static_cast<QIODevice *>(stream)->read(static_cast<char *>(buffer), qint64(size));
    // A negative result from QIODevice (an error) is reported as zero bytes, which minizip sees as
    // a short transfer.
    return n < 0 ? 0 : uLong(n);
}

uLong deviceWrite(voidpf, voidpf stream, const void *buffer, uLong size)
{
    const qint64 n = static_cast<QIODevice *>(stream)->write(static_cast<const char *>(buffer), qint64(size));
    return n < 0 ? 0 : uLong(n);
}

ZPOS64_T deviceTell(voidpf, voidpf stream)
{
    return ZPOS64_T(static_cast<QIODevice *>(stream)->pos());
}

long deviceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    QIODevice *device = static_cast<QIODevice *>(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = device->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = device->size();
    const qint64 target = base + qint64(offset);
    // The target is checked against the device size, so a seek before 0 or past the end returns -1
    // without moving. For example, SEEK_END with offset 0 lands exactly at size().
    return target >= 0 && target <= device->size() && device->seek(target) ? 0 : -1;
}

int deviceClose(voidpf, voidpf)
{
    return 0;
}

int deviceError(voidpf, voidpf)
{
    return 0;
}

} // namespace

zlib_filefunc64_def zipDeviceFunctions()
{
    return {deviceOpen, deviceRead, deviceWrite, deviceTell, deviceSeek, deviceClose, deviceError, nullptr};
}
