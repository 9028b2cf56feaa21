#include "update/downloaderror.h"

#include "update/serverlist.h"

namespace {

// The server as a message names it: host and port, never the login.
QString place(const ServerSettings &server)
{
    return QStringLiteral("%1:%2").arg(server.host).arg(server.port);
}

// The reply's own text without the request's URL and without any form of
// the login, on one line. Qt writes the URL into it with the user
// information, spelt as its URL format has it; each spelling is replaced by
// the URL without a login before anything else is looked at.
QString serverWords(const QString &replyText, const ServerSettings &server, const QString &name)
{
    QString text = replyText;
    const QUrl url = downloadUrl(server, name);
    QUrl shown = url;
    shown.setUserInfo(QString());
    for (const QUrl::FormattingOptions format :
         {QUrl::FormattingOptions(QUrl::PrettyDecoded), QUrl::FormattingOptions(QUrl::FullyEncoded),
          QUrl::FormattingOptions(QUrl::RemovePort)}) {
        text.replace(url.toString(format), shown.toString(format));
    }
    text.replace(url.toDisplayString(), shown.toDisplayString());
    text = stripCredentials(text, server);
    if (!server.user.isEmpty())
        text.replace(QStringLiteral("//%1@").arg(server.user), QStringLiteral("//"));
    return text.simplified();
}

} // namespace

QUrl downloadUrl(const ServerSettings &server, const QString &name)
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(server.host);
    url.setPort(server.port);
    url.setPath(QStringLiteral("/Data/") + name, QUrl::DecodedMode);
    url.setUserName(server.user, QUrl::DecodedMode);
    url.setPassword(server.password, QUrl::DecodedMode);
    return url;
}

QString downloadErrorText(const DownloadFailure &f, const ServerSettings &server)
{
    const QString file = printableName(f.file);
    QString text;
    switch (f.kind) {
    case DownloadFailure::Kind::Network: {
        text = QStringLiteral("%1 for %2 from %3").arg(f.errorName, file, place(server));
        const QString words = serverWords(f.replyText, server, f.file);
        if (!words.isEmpty())
            text += QStringLiteral(": ") + words;
        break;
    }
    case DownloadFailure::Kind::Stalled:
        text = QStringLiteral("No data for %1 from %2 during %3 ms").arg(file, place(server)).arg(f.periodMs);
        break;
    case DownloadFailure::Kind::Short:
        text = QStringLiteral("%1 of %2 bytes of %3 received from %4")
                   .arg(f.received)
                   .arg(f.expected)
                   .arg(file, place(server));
        break;
    case DownloadFailure::Kind::TooLarge:
        text = QStringLiteral("%1 from %2 is larger than %3 bytes, the most a file of its kind may have; it "
                              "was stopped and nothing of it was kept")
                   .arg(file, place(server))
                   .arg(f.expected);
        break;
    case DownloadFailure::Kind::NothingDelivered:
        text = QStringLiteral("The server %1 delivered nothing for %2 and told no size: it cannot send files")
                   .arg(place(server), file);
        break;
    case DownloadFailure::Kind::CannotWrite:
        text = QStringLiteral("Cannot write file %1: %2").arg(file, f.replyText);
        break;
    }
    // The whole line once more: a server may have put the login into a name.
    return stripCredentials(text, server);
}
