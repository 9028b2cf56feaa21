#include "platform/platformrules.h"

#include <QDir>
#include <QFile>

HostSystem hostSystem()
{
#ifdef Q_OS_WIN
    return HostSystem::Windows;
#else
    return HostSystem::Linux;
#endif
}

namespace {

bool isDeviceName(const QString &name)
{
    // Windows takes the part before the first dot, blanks at its end
    // dropped, as the device: "CON", "con.txt" and "Con .log.bin" all open
    // the console.
    const int dot = name.indexOf(QLatin1Char('.'));
    QString base = (dot < 0 ? name : name.left(dot)).toUpper();
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    if (base == QLatin1String("CON") || base == QLatin1String("PRN") || base == QLatin1String("AUX") ||
        base == QLatin1String("NUL"))
        return true;
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base.at(3) >= QLatin1Char('1') && base.at(3) <= QLatin1Char('9');
}

} // namespace

bool isPortableFileName(const QString &name)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c))
            return false;
    }
    return !isDeviceName(name);
}

QByteArray widePathBytes(HostSystem system, const QString &path)
{
    if (system == HostSystem::Windows)
        return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8();
    return QFile::encodeName(path);
}

bool isPrivateToUser(HostSystem system, const QString &path, QFileDevice::Permissions permissions,
                     const QString &userProfile, const QString &programFolder)
{
    if (system != HostSystem::Windows) {
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        return permissions.testFlag(QFileDevice::ReadOwner) &&
               permissions.testFlag(QFileDevice::WriteOwner) && !(permissions & others);
    }
    const auto clean = [](const QString &p) {
        QString c = QDir::cleanPath(QString(p).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (!c.endsWith(QLatin1Char('/')))
            c += QLatin1Char('/');
        return c;
    };
    const QString file = clean(path);
    const auto inside = [&](const QString &folder) {
        return !folder.isEmpty() && file.startsWith(clean(folder), Qt::CaseInsensitive);
    };
    return inside(userProfile) && !inside(programFolder);
}

QString workingFolderFor(HostSystem system, const QString &current,
                         const std::function<bool(const QString &)> &canWrite, const QString &documents)
{
    if (system == HostSystem::Windows && !documents.isEmpty() && !canWrite(current))
        return QDir(documents).filePath(QStringLiteral("Linkwise Plus"));
    return current;
}

QVector<QPair<QString, QStringList>> fontSubstitutes(HostSystem system)
{
    if (system == HostSystem::Windows)
        return {{QStringLiteral("Arial"), {QStringLiteral("SimSun")}}};
    return {};
}
