#pragma once

#include <QByteArray>
#include <QString>

// Where the bridge publishes, and the few texts it is given for it.
//
//   mqtt://HOST[:PORT]     plain MQTT, port 1883 unless given
//   mqtts://HOST[:PORT]    MQTT over TLS, port 8883 unless given
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets
// ("mqtt://[::1]:1884"). Nothing follows the port: a path, a user in the
// address or a query would be a place for a password to end up in a process
// list or a log, so they are refused.
namespace Mqtt {

constexpr quint16 PlainPort = 1883;
constexpr quint16 TlsPort = 8883;

struct BrokerAddress
{
    QString host;
    quint16 port = 0;
    bool tls = false;

    bool isValid() const { return !host.isEmpty() && port != 0; }
    // "mqtt://HOST:PORT" or "mqtts://HOST:PORT", IPv6 in brackets.
    QString text() const;
};

// The broker as typed; *error says what is wrong when the result is invalid.
BrokerAddress parseBrokerAddress(const QString &text, QString *error);

// A topic prefix: one or more levels of printable text, without the
// wildcards + and #, without empty levels (no leading, trailing or double
// "/"), and not starting with "$" (the broker's own topics). An empty text
// when it is right, else what is wrong.
QString topicPrefixError(const QString &prefix);

// A client id as the broker sees it: 1 to 64 printable ASCII characters, no
// blank. An empty text when it is right, else what is wrong.
QString clientIdError(const QString &id);

// The password from the contents of a password file: the first line without
// its line ending (LF or CR LF). Blanks inside and around it belong to the
// password. *error says why there is none (the file is empty, the first line
// is empty, or it holds a NUL byte).
QByteArray passwordFromFile(const QByteArray &contents, QString *error);

} // namespace Mqtt
