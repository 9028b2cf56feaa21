/*
 * Reads the entries of a zip archive on a QIODevice through minizip, with every entry bounded by
 * maxEntryBytes. open() must succeed before stream() or read(). stream() locates an entry and
 * rejects it from its header when it declares too many bytes or is encrypted. It then hands parse
 * an EntryDevice that inflates on demand and counts the bytes, and finally closes the entry so
 * minizip checks its CRC. read() is stream() with a parse that keeps the whole entry.
 */
#include "sheet/zippackage.h"

#include "sheet/sheetgrid.h"
#include "sheet/zipdeviceio.h"

#include <unzip.h>

#include <algorithm>

namespace {

// One archive entry as a stream, inflated as it is read. It fails (read
// returns -1) when the data is damaged or the inflated bytes pass the limit,
// whatever size the entry declares.
class EntryDevice : public QIODevice
{
public:
    EntryDevice(unzFile zip, const QString &name, qint64 limit) : zip_(zip), name_(name), limit_(limit) {}

    bool isSequential() const override { return true; }
    const QString &failure() const { return failure_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Once a failure is recorded, every later read returns -1, so a parser that retries cannot
        // get past damaged or oversized data.
        if (!failure_.isEmpty())
            return -1;
        // Each call asks for at most 1 MiB (1 << 20), because unzReadCurrentFile takes an unsigned
        // count and returns an int.
        const int n = unzReadCurrentFile(zip_, data, unsigned(std::min<qint64>(maxSize, 1 << 20)));
        if (n < 0) {
            failure_ = QStringLiteral("%1 is damaged").arg(name_);
            return -1;
        }
        total_ += n;
        // The limit applies to bytes actually inflated, so an entry whose header understates its
        // size still stops. With a limit of 100 and two reads of 64, the total of 128 fails on the
        // second read.
        if (total_ > limit_) {
            failure_ = QStringLiteral("%1: %2").arg(name_, tooLargeReason(limit_));
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile zip_;
    QString name_;
    qint64 limit_;
    qint64 total_ = 0;
    QString failure_;
};

} // namespace

ZipPackage::ZipPackage(QIODevice *device, const SheetLimits &limits) : device_(device), limits_(limits) {}

ZipPackage::~ZipPackage()
{
    if (zip_)
        unzClose(zip_);
}

bool ZipPackage::open()
{
    if (!device_->isOpen() && !device_->open(QIODevice::ReadOnly))
        return false;
    zlib_filefunc64_def functions = zipDeviceFunctions();
    zip_ = unzOpen2_64(device_, &functions);
    return zip_ != nullptr;
}

QString ZipPackage::stream(const QString &name, bool *found, const std::function<QString(QIODevice *)> &parse)
{
    *found = false;
    const QByteArray entry = name.toUtf8();
    // The third argument, 1, asks for a case-sensitive name match.
    if (unzLocateFile(zip_, entry.constData(), 1) != UNZ_OK)
        return QString();
    *found = true;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return QStringLiteral("%1 is damaged").arg(name);
    if (info.uncompressed_size > quint64(limits_.maxEntryBytes))
        return QStringLiteral("%1: %2").arg(name, tooLargeReason(limits_.maxEntryBytes));
    // Bit 0 of the general purpose flags marks an encrypted entry.
    if (info.flag & 1)
        return QStringLiteral("%1 is protected by a password").arg(name);
    if (unzOpenCurrentFile(zip_) != UNZ_OK)
        return QStringLiteral("%1 cannot be unpacked").arg(name);
    EntryDevice device(zip_, name, limits_.maxEntryBytes);
    // Unbuffered stops QIODevice from reading ahead into its own buffer, so each readData call
    // serves a read made by parse.
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QString error = parse(&device);
    // The stream's reason replaces parse's result, since a stream failure is the cause of whatever
    // parse then reported.
    if (!device.failure().isEmpty())
        error = device.failure();
    // Closing after the whole entry was read checks its CRC.
    if (unzCloseCurrentFile(zip_) != UNZ_OK && error.isEmpty())
        error = QStringLiteral("%1 is damaged").arg(name);
    return error;
}

ZipPackage::Part ZipPackage::read(const QString &name)
{
    Part part;
    part.error = stream(name, &part.found, [&](QIODevice *device) {
        part.bytes = device->readAll();
        return QString();
    });
    // Bytes read before a later failure (such as a bad CRC) are dropped, so a part with an error
    // never carries data.
    if (!part.error.isEmpty())
        part.bytes.clear();
    return part;
}
