#pragma once

#include <QString>

// Where the BMU listens, as both programs take it with --bmu:
//
//   HOST:PORT      a name or an IPv4 address, one colon
//   [IPV6]:PORT    an IPv6 address goes in brackets ("[::1]:8080")
//
// The port is 1 to 65535 in at most five decimal digits, nothing else (no
// sign, no blank). The battery's own BMU is 192.168.16.254:8080.
namespace Endpoint {

constexpr const char *DefaultHost = "192.168.16.254";
constexpr quint16 DefaultPort = 8080;

// False (and *host, *port untouched) when text is not one of the forms above.
bool parse(const QString &text, QString *host, quint16 *port);

// True for the written forms of an IPv6 address: eight groups of one to four
// hexadecimal digits, "::" once for a run of zero groups, the last two
// groups optionally as an IPv4 address ("::ffff:127.0.0.1").
bool isIpv6Address(const QString &text);

// True for a host name as DNS and /etc/hosts names are written: 1 to 253 of
// the letters, digits, '-', '_' and '.'.
bool isHostName(const QString &host);

} // namespace Endpoint
