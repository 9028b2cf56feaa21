#include "update/serversettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {

const char *const Group = "server";
const char *const PasswordEntry = "server/password";

void readInto(ServerSettings &server, QSettings &settings)
{
    settings.beginGroup(QLatin1String(Group));
    server.host = settings.value(QStringLiteral("host"), server.host).toString().trimmed();
    server.port = settings.value(QStringLiteral("port"), server.port).toInt();
    server.user = settings.value(QStringLiteral("user"), server.user).toString();
    server.password = settings.value(QStringLiteral("password"), server.password).toString();
    settings.endGroup();
}

void makeOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// Resources of a static library are registered by hand, outside any namespace.
static void initUpdateResources()
{
    Q_INIT_RESOURCE(update);
}

ServerSettings ServerSettings::defaults()
{
    initUpdateResources();
    ServerSettings server;
    QSettings shipped(QStringLiteral(":/update/server.ini"), QSettings::IniFormat);
    readInto(server, shipped);
    return server;
}

ServerSettings ServerSettings::load(QSettings &userSettings, const ServerSettings &shipped)
{
    ServerSettings server = shipped;
    server.password.clear();
    readInto(server, userSettings);
    if (!userSettings.contains(QLatin1String(PasswordEntry)) && isShippedHost(server, shipped))
        server.password = shipped.password;
    return server;
}

void ServerSettings::save(QSettings &userSettings) const
{
    // Owner-only before anything is written to the file, and again
    // afterwards in case it was replaced.
    makePrivateSettingsFile(userSettings);
    userSettings.beginGroup(QLatin1String(Group));
    userSettings.setValue(QStringLiteral("host"), host);
    userSettings.setValue(QStringLiteral("port"), port);
    userSettings.setValue(QStringLiteral("user"), user);
    userSettings.remove(QStringLiteral("password"));
    userSettings.endGroup();
    userSettings.sync();
    makeOwnerOnly(userSettings.fileName());
}

void makePrivateSettingsFile(const QSettings &settings)
{
    const QString path = settings.fileName();
    if (settings.format() == QSettings::IniFormat && !QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    makeOwnerOnly(path);
}

std::unique_ptr<QSettings> openUserSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("LinkwisePlus"), QStringLiteral("linkwise"));
}

namespace {

QString hostKey(const QString &host)
{
    QString key = host.trimmed().toLower();
    if (key.endsWith(QLatin1Char('.')))
        key.chop(1);
    return key;
}

// Every form a URL or a text made from one can give the password: plain,
// percent-encoded whole, and as QUrl spells the user information in each of
// its formats (which leave some characters as they are and encode others).
QStringList passwordForms(const QString &password)
{
    QStringList forms{password, QString::fromLatin1(QUrl::toPercentEncoding(password))};
    QUrl url(QStringLiteral("ftp://host/"));
    url.setUserName(QStringLiteral("user"));
    url.setPassword(password, QUrl::DecodedMode);
    const QUrl::ComponentFormattingOptions formats[] = {QUrl::PrettyDecoded,
                                                        QUrl::FullyEncoded,
                                                        QUrl::FullyDecoded,
                                                        QUrl::EncodeSpaces,
                                                        QUrl::EncodeUnicode,
                                                        QUrl::DecodeReserved,
                                                        QUrl::EncodeDelimiters | QUrl::EncodeSpaces};
    for (const QUrl::ComponentFormattingOptions format : formats)
        forms << url.password(format);
    for (const QUrl::FormattingOptions format :
         {QUrl::FormattingOptions(QUrl::PrettyDecoded), QUrl::FormattingOptions(QUrl::FullyEncoded)}) {
        const QString text = url.toString(format);
        const int from = text.indexOf(QLatin1String("user:")) + 5;
        const int to = text.lastIndexOf(QLatin1Char('@'));
        if (from >= 5 && to > from)
            forms << text.mid(from, to - from);
    }
    forms.removeAll(QString());
    forms.removeDuplicates();
    // The longest first: a short form inside a longer one must not leave the
    // rest of the longer one behind.
    std::sort(forms.begin(), forms.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return forms;
}

} // namespace

bool isShippedHost(const ServerSettings &server, const ServerSettings &shipped)
{
    const QString key = hostKey(server.host);
    return !key.isEmpty() && key == hostKey(shipped.host);
}

void makeExistingFileOwnerOnly(const QString &path)
{
    if (QFileInfo(path).isFile())
        makeOwnerOnly(path);
}

QString stripCredentials(const QString &text, const ServerSettings &server)
{
    QString result = text;
    if (!server.password.isEmpty()) {
        const QString hidden = QStringLiteral("****");
        for (const QString &form : passwordForms(server.password))
            result.replace(form, hidden, Qt::CaseInsensitive);
    }
    // The user information of a URL runs from "//" to the last "@" of the
    // authority.
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^\\s/?#]*@"));
    result.replace(userInfo, QStringLiteral("\\1"));
    return result;
}
