/*
 * Implements the platform rules as pure functions of a HostSystem value, so the Windows branches
 * run and can be tested on any build; only hostSystem() looks at the build itself.
 * isPortableFileName() and safeFileName() share two private tests, isDeviceName() and
 * isUnsafeCharacter(), so checking a name and repairing one apply the same character and device
 * rules. The remaining functions each map a system to one answer: a path encoding, a privacy test,
 * a working folder, font substitutes or the archive's default path. Each has a Windows branch and
 * a fallback for every other system.
 */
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

// Only the four fixed names and COM or LPT followed by one digit from 1 to 9 count, compared on
// the upper-cased base: "com3.txt" gives base "COM3" and is a device, while "COM0" and "COM10" are
// not.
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

// A control character or one of the characters Windows keeps out of names.
bool isUnsafeCharacter(QChar c)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    // Codes below 0x20 and 0x7F (DEL) count as control characters, alongside the listed
    // punctuation.
    return c.unicode() < 0x20 || c.unicode() == 0x7F || forbidden.contains(c);
}

} // namespace

// The name's ending is checked first, then every character, then the device rule, so a trailing
// dot or blank is refused even though isDeviceName() would drop such blanks from the base.
bool isPortableFileName(const QString &name)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    for (QChar c : name) {
        if (isUnsafeCharacter(c))
            return false;
    }
    return !isDeviceName(name);
}

// The repairs run in a fixed order: characters, then the device prefix, then the length cut, then
// trailing dots and blanks, so a cut that leaves a dot or blank at the end is still repaired by
// the last loop. "nul.log" becomes "_nul.log"; "report. " becomes "report__".
QString safeFileName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (isUnsafeCharacter(c))
            c = QLatin1Char('_');
    }
    if (isDeviceName(safe))
        safe.prepend(QLatin1Char('_'));
    if (safe.toUtf8().size() > MaxFileNameBytes) {
        // The extension stays when it is a short one: ".csv", not half the name.
        const int dot = safe.lastIndexOf(QLatin1Char('.'));
        // dot > 0 keeps a leading dot (".profile") from counting as an extension, and size - dot
        // <= 17 allows the dot plus at most 16 characters.
        const QString extension = dot > 0 && safe.size() - dot <= 17 ? safe.mid(dot) : QString();
        QString stem = safe.left(safe.size() - extension.size());
        int room = MaxFileNameBytes - extension.toUtf8().size();
        int kept = 0;
        // Takes whole characters while their UTF-8 bytes still fit and stops at the first that
        // does not, so a character is never split: with 2 bytes of room and a stem "é€", "é" (2
        // bytes) is kept and "€" (3 bytes) is dropped.
        for (int i = 0; i < stem.size(); ++i) {
            // A character outside the first plane is a pair of UTF-16 units.
            const int units = stem.at(i).isHighSurrogate() && i + 1 < stem.size() ? 2 : 1;
            const int bytes = stem.midRef(i, units).toUtf8().size();
            if (bytes > room)
                break;
            room -= bytes;
            kept = i + units;
            // Steps past the low surrogate that was counted together with its high one.
            i += units - 1;
        }
        safe = stem.left(kept) + extension;
    }
    for (int i = safe.size() - 1; i >= 0; --i) {
        if (safe.at(i) != QLatin1Char('.') && safe.at(i) != QLatin1Char(' '))
            break;
        safe[i] = QLatin1Char('_');
    }
    // An empty name passes unchanged through the steps above; "_" gives it a portable form.
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    return safe;
}

// On Windows the separators become backslashes before UTF-8 encoding, so "C:/Data/x.xlsx" gives
// the bytes of "C:\Data\x.xlsx"; elsewhere QFile::encodeName() encodes the path and leaves its
// separators as they are.
QByteArray widePathBytes(HostSystem system, const QString &path)
{
    if (system == HostSystem::Windows)
        return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8();
    return QFile::encodeName(path);
}

bool isPrivateToUser(HostSystem system, const QString &path, QFileDevice::Permissions permissions,
                     const QString &userProfile, const QString &programFolder)
{
    // Only the mode bits decide here: the owner must read and write, and no group or other bit may
    // be set, so 0600 and 0700 pass while 0400 and 0640 fail; the path and both folders are
    // ignored.
    if (system != HostSystem::Windows) {
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        return permissions.testFlag(QFileDevice::ReadOwner) &&
               permissions.testFlag(QFileDevice::WriteOwner) && !(permissions & others);
    }
    // Turns backslashes to slashes, resolves "." and ".." and ends the result with "/", so a file
    // under "C:\Users\xy" is not taken as lying inside "C:\Users\x".
    const auto clean = [](const QString &p) {
        QString c = QDir::cleanPath(QString(p).replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (!c.endsWith(QLatin1Char('/')))
            c += QLatin1Char('/');
        return c;
    };
    const QString file = clean(path);
    const auto inside = [&](const QString &folder) {
        // An empty folder matches nothing: an empty profile makes the result false, and an empty
        // program folder excludes nothing.
        return !folder.isEmpty() && file.startsWith(clean(folder), Qt::CaseInsensitive);
    };
    return inside(userProfile) && !inside(programFolder);
}

QString workingFolderFor(HostSystem system, const QString &current,
                         const std::function<bool(const QString &)> &canWrite, const QString &documents)
{
    // Thanks to the short-circuit order, canWrite is called only on Windows with a known documents
    // folder; in every other case, and whenever the current folder is writable, the current folder
    // comes back unchanged.
    if (system == HostSystem::Windows && !documents.isEmpty() && !canWrite(current))
        return QDir(documents).filePath(QStringLiteral("Linkwise Plus"));
    return current;
}

// Each pair is a family and the families tried after it; other systems get an empty list, so
// setUpPlatform() inserts nothing.
QVector<QPair<QString, QStringList>> fontSubstitutes(HostSystem system)
{
    if (system == HostSystem::Windows)
        return {{QStringLiteral("Arial"), {QStringLiteral("SimSun")}}};
    return {};
}

QString defaultArchiveFile(HostSystem system, const QString &dataHome)
{
    // cleanPath() merges a doubled separator when dataHome ends in "/"; on Windows
    // "C:/Users/x/AppData/Local" then gives
    // "C:\Users\x\AppData\Local\LinkwisePlus\archive.sqlite".
    const QString path = QDir::cleanPath(dataHome + QStringLiteral("/LinkwisePlus/archive.sqlite"));
    if (system == HostSystem::Windows)
        return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}
