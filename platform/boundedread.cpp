#include "platform/boundedread.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

BoundedRead readBounded(const QString &path, qint64 maxBytes)
{
    BoundedRead r;
    const QFileInfo info(path);
    if (info.isDir()) {
        r.error = QStringLiteral("it is a folder");
        return r;
    }
    // exists() follows a link: a link to a device is a device. What does not
    // exist is left to open(), which says so in the system's words.
    if (info.exists() && !info.isFile()) {
        r.error = QStringLiteral("it is not a regular file (a device, a pipe or a socket)");
        return r;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = file.errorString();
        return r;
    }
    // One byte past the bound tells a file that is too large, whatever
    // size it states. (A byte array holds less than 2 GB.)
    maxBytes = std::min<qint64>(maxBytes, std::numeric_limits<int>::max() - 1);
    const qint64 wanted = std::max<qint64>(0, maxBytes) + 1;
    QByteArray bytes;
    bytes.reserve(int(std::min<qint64>(std::max<qint64>(file.size(), 0), wanted)));
    char chunk[64 * 1024];
    while (bytes.size() < wanted) {
        const qint64 n = file.read(chunk, std::min<qint64>(sizeof chunk, wanted - bytes.size()));
        if (n < 0) {
            r.error = file.errorString();
            return r;
        }
        if (n == 0)
            break;
        bytes.append(chunk, int(n));
    }
    if (bytes.size() > maxBytes) {
        r.tooLarge = true;
        r.error = QStringLiteral("it is %1").arg(sizeLimitText(maxBytes));
        return r;
    }
    r.bytes = bytes;
    return r;
}

QString sizeLimitText(qint64 maxBytes)
{
    const qint64 mb = 1024 * 1024;
    if (maxBytes >= mb && maxBytes % mb == 0)
        return QStringLiteral("larger than %1 MB").arg(maxBytes / mb);
    return QStringLiteral("larger than %1 bytes").arg(maxBytes);
}
