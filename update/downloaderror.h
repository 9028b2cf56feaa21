#pragma once

#include "update/serversettings.h"

#include <QString>
#include <QUrl>

// Why a request of the server download failed, as the download knows it.
// Every text about a failed request (the detail that goes with
// requestFailed, the trace, the command line's standard error) is made from
// it by downloadErrorText, and nowhere else.
struct DownloadFailure
{
    enum class Kind
    {
        Network,          // the reply reported an error; errorName says which
        Stalled,          // nothing arrived during a whole watchdog period
        Short,            // fewer bytes than the server announced
        TooLarge,         // more bytes than a file of its kind may have
        NothingDelivered, // the reply ended with no bytes and no size: the server cannot send files
        CannotWrite,      // the file could not be written in the Data folder
    };

    Kind kind = Kind::Network;
    QString errorName;    // the QNetworkReply::NetworkError enumerator, e.g. "TimeoutError"
    QString file;         // the listed name (or "log.txt")
    QString replyText;    // the reply's own error text; it may hold the request's URL
    qint64 received = 0;  // bytes received
    qint64 expected = -1; // the announced size, or the bound for TooLarge
    int periodMs = 0;     // the watchdog's period, for Stalled
};

// The request of a listed file: ftp://HOST:PORT/Data/NAME with the login. The
// name is taken literally (a "%" or "#" in it is no escape). This URL goes to
// the network and nowhere else.
QUrl downloadUrl(const ServerSettings &server, const QString &name);

// One line for the user and the logs: what failed, for which file on which
// server (host and port only), and what the server said. It never holds the
// user name or the password in any form: the request's URL is not in it
// (Qt puts it, with its user information, into a reply's error text, spelling
// the password as its own URL format does), and the server's words pass
// through stripCredentials.
QString downloadErrorText(const DownloadFailure &failure, const ServerSettings &server);
