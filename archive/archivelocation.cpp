#include "archive/archivelocation.h"

#include "link/endpoint.h"
#include "platform/platformrules.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUrl>

namespace {

LocationParse refused(const QString &error)
{
    LocationParse r;
    r.error = error;
    return r;
}

// A user or database name: percent-decoded, not empty, no control
// characters, at most 63 bytes (the server's longest name).
bool takeName(const QString &encoded, QString *name)
{
    if (encoded.isEmpty())
        return false;
    const QByteArray raw = encoded.toUtf8();
    // Only well-formed escapes: "%" followed by two hexadecimal digits.
    for (int i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '%')
            continue;
        if (i + 2 >= raw.size() || !isxdigit(uchar(raw.at(i + 1))) || !isxdigit(uchar(raw.at(i + 2))))
            return false;
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(raw);
    if (decoded.isEmpty() || decoded.size() > 63)
        return false;
    for (const char c : decoded) {
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            return false;
    }
    *name = QString::fromUtf8(decoded);
    return name->toUtf8() == decoded; // valid UTF-8
}

// A host name, not starting as an option or a relative name would.
bool isHostName(const QString &host)
{
    return Endpoint::isHostName(host) && !host.startsWith(QLatin1Char('-')) &&
           !host.startsWith(QLatin1Char('.'));
}

} // namespace

QString ArchiveLocation::displayText() const
{
    switch (kind) {
    case Kind::SQLite:
        return path;
    case Kind::PostgreSQL: {
        const QString shownHost =
            host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
        // One pass over the markers: an escape in a name ("%3B" for ";")
        // must not be taken for a marker by a later arg().
        return QStringLiteral("postgresql://%1@%2:%3/%4")
            .arg(QString::fromUtf8(QUrl::toPercentEncoding(user)), shownHost, QString::number(port),
                 QString::fromUtf8(QUrl::toPercentEncoding(database)));
    }
    case Kind::None:
        break;
    }
    return QString();
}

QString ArchiveLocation::keyringKey() const
{
    return QStringLiteral("archive/") + displayText();
}

LocationParse parseArchiveLocation(const QString &text)
{
    if (text.isEmpty())
        return refused(QStringLiteral("the archive location is empty"));
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    bool scheme = schemeEnd > 0;
    for (int i = 0; scheme && i < schemeEnd; ++i) {
        const QChar c = text.at(i);
        scheme =
            c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.');
    }
    // A Windows path such as C:\x or C:/x has a one-letter "scheme" without "//".
    if (!scheme) {
        for (const QChar c : text) {
            if (c.unicode() < 0x20)
                return refused(QStringLiteral("the archive path holds a control character"));
        }
        LocationParse r;
        r.ok = true;
        r.location.kind = ArchiveLocation::Kind::SQLite;
        r.location.path = text;
        return r;
    }
    const QString schemeName = text.left(schemeEnd).toLower();
    if (schemeName != QLatin1String("postgresql") && schemeName != QLatin1String("postgres"))
        return refused(
            QStringLiteral("unknown archive location scheme \"%1\" (expected postgresql:// or a path)")
                .arg(text.left(schemeEnd).left(20)));

    QString rest = text.mid(schemeEnd + 3);
    if (rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
        return refused(
            QStringLiteral("the archive URL takes no parameters: postgresql://USER@HOST:PORT/DATABASE"));
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return refused(
            QStringLiteral("the archive URL names no database: postgresql://USER@HOST:PORT/DATABASE"));
    const QString authority = rest.left(slash);
    const QString databasePart = rest.mid(slash + 1);
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return refused(QStringLiteral("the archive URL names no user: postgresql://USER@HOST:PORT/DATABASE"));
    const QString userPart = authority.left(at);
    if (userPart.contains(QLatin1Char(':')))
        // Nothing of what follows the colon is repeated here.
        return refused(QStringLiteral("the archive URL holds a password; give it in a password file or the "
                                      "keyring instead"));
    if (userPart.contains(QLatin1Char('@')))
        return refused(QStringLiteral("the archive URL's user name holds \"@\" (write it as %40)"));

    LocationParse r;
    ArchiveLocation &l = r.location;
    l.kind = ArchiveLocation::Kind::PostgreSQL;
    if (!takeName(userPart, &l.user))
        return refused(QStringLiteral("the archive URL's user name is empty or not valid"));
    if (databasePart.contains(QLatin1Char('/')) || !takeName(databasePart, &l.database))
        return refused(QStringLiteral("the archive URL's database name is empty or not valid"));

    QString hostPort = authority.mid(at + 1);
    QString portText;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const int close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refused(QStringLiteral("the archive URL's IPv6 address has no closing \"]\""));
        l.host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return refused(QStringLiteral("the archive URL's host is not valid"));
            portText = after.mid(1);
            if (portText.isEmpty())
                return refused(QStringLiteral("the archive URL's port is empty"));
        }
        if (QHostAddress(l.host).protocol() != QAbstractSocket::IPv6Protocol)
            return refused(QStringLiteral("the archive URL's IPv6 address is not valid"));
    } else {
        const int colon = hostPort.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            portText = hostPort.mid(colon + 1);
            hostPort = hostPort.left(colon);
            if (portText.isEmpty())
                return refused(QStringLiteral("the archive URL's port is empty"));
        }
        l.host = hostPort;
        if (!isHostName(l.host))
            return refused(QStringLiteral("the archive URL's host is empty or not valid"));
    }
    if (!portText.isEmpty()) {
        bool digits = portText.size() <= 5;
        for (const QChar c : portText)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int port = digits ? portText.toInt() : 0;
        if (port < 1 || port > 65535)
            return refused(QStringLiteral("the archive URL's port is not a number from 1 to 65535"));
        l.port = port;
    }
    r.ok = true;
    return r;
}

QString keptOrDefaultArchiveLocation(const QString &kept)
{
    if (!kept.isEmpty())
        return kept;
    return defaultArchiveFile(hostSystem(),
                              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

bool readPasswordFile(const QString &path, QString *password, QString *error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The password file %1 cannot be read: %2.").arg(shown, file.errorString());
        return false;
    }
    if (!isPrivateToUser(hostSystem(), QFileInfo(path).absoluteFilePath(), file.permissions(),
                         QDir::homePath(), QCoreApplication::applicationDirPath())) {
        *error = QStringLiteral("The password file %1 may be read by others; make it the user's alone "
                                "(chmod 600) and try again.")
                     .arg(shown);
        return false;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    return true;
}

QString locationRefusal(const QString &text, const QString &error)
{
    // In "scheme://user:password@host/..." everything from the first colon
    // after the scheme to the last "@" may be password: a password may hold
    // "/" and "@" itself, and masking a little too much is harmless here.
    QString shown = text;
    const int scheme = text.indexOf(QLatin1String("://"));
    const int at = text.lastIndexOf(QLatin1Char('@'));
    if (scheme >= 0 && at > scheme) {
        const int colon = text.indexOf(QLatin1Char(':'), scheme + 3);
        if (colon >= 0 && colon < at)
            shown = text.left(colon + 1) + QStringLiteral("***") + text.mid(at);
    }
    return QStringLiteral("The archive location \"%1\" is not valid: %2").arg(shown.left(200), error);
}
