/*
 * Checks and splits the text of a BMU endpoint. parse cuts off the port after the last colon, or
 * after "]:" for a bracketed host, and checks the port's digits and range. A bracketed host must
 * pass isIpv6Address, which counts the groups on each side of "::" with groupCount, isHexGroup and
 * isIpv4Address. An unbracketed host is only required to be non-empty and free of colons;
 * isHostName is a separate check that parse does not call.
 */
#include "link/endpoint.h"

#include <QStringList>

namespace Endpoint {

namespace {

// False on empty text, so an empty port or an empty IPv4 part is rejected.
bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool isIpv4Address(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // Exactly four parts: "1.2.3" and "1.2.3.4.5" fail.
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        // The size limit keeps "0255" out; leading zeros within three digits pass, so "010" reads
        // as 10.
        if (!allDigits(p) || p.size() > 3 || p.toInt() > 255)
            return false;
    }
    return true;
}

bool isHexGroup(const QString &text)
{
    // An empty group, as a trailing ':' leaves, fails here.
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// Counts the groups of one side of "::" (or of the whole address); -1 when a
// group is malformed. An IPv4 address may only end the last side and counts
// as two groups.
int groupCount(const QString &side, bool mayEndInIpv4)
{
    if (side.isEmpty())
        return 0;
    const QStringList groups = side.split(QLatin1Char(':'));
    int count = 0;
    for (int i = 0; i < groups.size(); ++i) {
        const QString &g = groups.at(i);
        if (mayEndInIpv4 && i == groups.size() - 1 && g.contains(QLatin1Char('.'))) {
            if (!isIpv4Address(g))
                return -1;
            count += 2;
        } else if (isHexGroup(g)) {
            count += 1;
        } else {
            return -1;
        }
    }
    return count;
}

} // namespace

bool isIpv6Address(const QString &text)
{
    const int gap = text.indexOf(QLatin1String("::"));
    // Without "::" exactly eight groups are needed: "1:2:3:4:5:6:7:8" counts 8.
    if (gap < 0)
        return groupCount(text, true) == 8;
    // Searching from gap + 1 also catches ":::", where a second "::" starts at index 1.
    if (text.indexOf(QLatin1String("::"), gap + 1) >= 0)
        return false;
    // For "::1" the left side is empty (0 groups) and the right side is "1" (1 group); 0 + 1 <= 7,
    // so it passes.
    const int before = groupCount(text.left(gap), false);
    const int after = groupCount(text.mid(gap + 2), true);
    // "::" stands for at least one zero group.
    return before >= 0 && after >= 0 && before + after <= 7;
}

bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                        c == QLatin1Char('_') || c == QLatin1Char('.');
        if (!ok)
            return false;
    }
    return true;
}

bool parse(const QString &text, QString *host, quint16 *port)
{
    QString h;
    QString p;
    if (text.startsWith(QLatin1Char('['))) {
        // "[::1]" with no port has no "]:" and fails.
        const int close = text.indexOf(QLatin1String("]:"));
        if (close < 0)
            return false;
        h = text.mid(1, close - 1);
        p = text.mid(close + 2);
        if (!isIpv6Address(h))
            return false;
    } else {
        // One colon only: an IPv6 address without brackets would be cut at
        // its last group.
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        // A colon at index 0 (":8080") would leave an empty host; text with no colon gives -1 and
        // fails too.
        if (colon <= 0 || text.indexOf(QLatin1Char(':')) != colon)
            return false;
        h = text.left(colon);
        p = text.mid(colon + 1);
    }
    // The five-digit limit keeps toInt away from long digit strings; "00080" still passes as port
    // 80.
    if (h.isEmpty() || !allDigits(p) || p.size() > 5)
        return false;
    const int value = p.toInt();
    // Port 0 is rejected.
    if (value < 1 || value > 65535)
        return false;
    *host = h;
    *port = quint16(value);
    return true;
}

} // namespace Endpoint
