/*
 * Parses and checks the texts the bridge is given for its broker: the address, the topic prefix,
 * the client id and the password file. parseBrokerAddress() reads the scheme first, which sets the
 * default port and TLS. It then refuses credentials and anything after the port, splits host from
 * port (bracketed IPv6, or a name or IPv4), and parses the port last, so the error names the first
 * thing wrong. Its failures go through invalid(), which sets the reason and returns an empty,
 * invalid address. The other checks return an empty text when the input is accepted.
 */
#include "mqtt/brokeraddress.h"

#include "link/endpoint.h"

namespace Mqtt {

namespace {

// True only for a non-empty run of ASCII digits. The empty test comes last because the loop passes
// over an empty text.
bool allDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !text.isEmpty();
}

// An IPv6 address as written in brackets: hexadecimal groups and colons (an
// IPv4 tail in dotted form allowed). The resolver has the last word.
bool looksLikeIpv6(const QString &host)
{
    // At least two colons are needed ("::1" has two), and 45 characters is the longest such text,
    // an IPv6 address with a dotted IPv4 tail.
    if (host.count(QLatin1Char(':')) < 2 || host.size() > 45)
        return false;
    for (const QChar c : host) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                        (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') ||
                        c == QLatin1Char('.');
        if (!ok)
            return false;
    }
    return true;
}

BrokerAddress invalid(QString *error, const QString &why)
{
    // error may be null when the caller wants only the result.
    if (error)
        *error = why;
    return {};
}

} // namespace

QString BrokerAddress::text() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

BrokerAddress parseBrokerAddress(const QString &text, QString *error)
{
    BrokerAddress a;
    QString rest;
    if (text.startsWith(QLatin1String("mqtt://"))) {
        rest = text.mid(7);
        a.port = PlainPort;
    } else if (text.startsWith(QLatin1String("mqtts://"))) {
        rest = text.mid(8);
        a.tls = true;
        a.port = TlsPort;
    } else {
        return invalid(error, QStringLiteral("expects mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"));
    }
    // Checked on the whole rest before host and port are split, so an "@" is refused even inside
    // brackets.
    if (rest.contains(QLatin1Char('@')))
        return invalid(error,
                       QStringLiteral("takes no user or password in the address (--user, --password-file)"));
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
        return invalid(error, QStringLiteral("takes nothing after HOST[:PORT]"));

    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return invalid(error, QStringLiteral("has an IPv6 address without its closing bracket"));
        // The host is the text between the brackets, without them. "[::1]:1884" gives host "::1"
        // and port text "1884".
        a.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return invalid(error, QStringLiteral("expects :PORT after the IPv6 address"));
            portText = after.mid(1);
            if (portText.isEmpty())
                return invalid(error, QStringLiteral("has an empty port"));
        }
        if (!looksLikeIpv6(a.host))
            return invalid(error,
                           QStringLiteral("has \"%1\" in brackets, which is no IPv6 address").arg(a.host));
    } else {
        const int colon = rest.indexOf(QLatin1Char(':'));
        // A second colon outside brackets would make the split between host and port ambiguous.
        if (colon >= 0 && rest.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return invalid(error, QStringLiteral("needs an IPv6 address in brackets ([::1])"));
        a.host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0) {
            portText = rest.mid(colon + 1);
            if (portText.isEmpty())
                return invalid(error, QStringLiteral("has an empty port"));
        }
        if (!Endpoint::isHostName(a.host))
            return invalid(error, a.host.isEmpty() ? QStringLiteral("needs a host")
                                                   : QStringLiteral("has no host name \"%1\"").arg(a.host));
    }
    if (!portText.isEmpty()) {
        // Allowing at most five digits keeps toInt() clear of overflow, and any other text maps to
        // 0, which the range check refuses. "70000" passes the length test but fails at 65535;
        // "+80" fails as not all digits.
        const int port = allDigits(portText) && portText.size() <= 5 ? portText.toInt() : 0;
        if (port < 1 || port > 65535)
            return invalid(error, QStringLiteral("expects a port from 1 to 65535, not \"%1\"").arg(portText));
        a.port = quint16(port);
    }
    // Clearing the error on success means a caller reusing the string sees no stale reason.
    if (error)
        error->clear();
    return a;
}

QString topicPrefixError(const QString &prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("is empty");
    if (prefix.size() > 200)
        return QStringLiteral("is longer than 200 characters");
    if (prefix.startsWith(QLatin1Char('$')))
        return QStringLiteral("starts with $, which is the broker's own");
    for (const QChar c : prefix) {
        if (c == QLatin1Char('+') || c == QLatin1Char('#'))
            return QStringLiteral("holds the wildcard %1").arg(c);
        // Control characters, lone surrogate halves and U+FFFD are refused, so each level stays
        // printable text.
        if (c.category() == QChar::Other_Control || c.isSurrogate() || c == QChar(0xFFFD))
            return QStringLiteral("holds a control character");
    }
    // Checked after the character loop, so a prefix with both a wildcard and an empty level
    // reports the wildcard.
    if (prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/')) ||
        prefix.contains(QLatin1String("//")))
        return QStringLiteral("has an empty level");
    return QString();
}

QString clientIdError(const QString &id)
{
    if (id.isEmpty())
        return QStringLiteral("is empty");
    if (id.size() > 64)
        return QStringLiteral("is longer than 64 characters");
    for (const QChar c : id) {
        // Space and below, and DEL and above, are refused, the same range serialLevel() replaces.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return QStringLiteral("holds a character other than printable ASCII");
    }
    return QString();
}

QByteArray passwordFromFile(const QByteArray &contents, QString *error)
{
    // Only the first line counts: everything from the first LF is cut, then a single CR. So
    // "pw\r\nnext" gives "pw".
    QByteArray line = contents;
    const int end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    QString why;
    // An empty file is told apart from an empty first line. A NUL byte is looked for only in the
    // first line.
    if (contents.isEmpty())
        why = QStringLiteral("the password file is empty");
    else if (line.isEmpty())
        why = QStringLiteral("the first line of the password file is empty");
    else if (line.contains('\0'))
        why = QStringLiteral("the password file holds a NUL byte");
    if (error)
        *error = why;
    // When there is a reason, no password is returned; on success *error is set to the empty text.
    return why.isEmpty() ? line : QByteArray();
}

} // namespace Mqtt
