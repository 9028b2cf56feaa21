#include "update/serversettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {

const char *const Group = "server";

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

ServerSettings ServerSettings::load(QSettings &userSettings)
{
    ServerSettings server = defaults();
    readInto(server, userSettings);
    return server;
}

void ServerSettings::save(QSettings &userSettings) const
{
    // Create the file owner-only before the password is written to it, and
    // again afterwards in case it was replaced.
    const QString path = userSettings.fileName();
    if (userSettings.format() == QSettings::IniFormat && !QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    makeOwnerOnly(path);
    userSettings.beginGroup(QLatin1String(Group));
    userSettings.setValue(QStringLiteral("host"), host);
    userSettings.setValue(QStringLiteral("port"), port);
    userSettings.setValue(QStringLiteral("user"), user);
    userSettings.setValue(QStringLiteral("password"), password);
    userSettings.endGroup();
    userSettings.sync();
    makeOwnerOnly(path);
}

std::unique_ptr<QSettings> openUserSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("LinkwisePlus"), QStringLiteral("linkwise"));
}

QString stripCredentials(const QString &text, const ServerSettings &server)
{
    QString result = text;
    if (!server.password.isEmpty()) {
        const QString hidden = QStringLiteral("****");
        result.replace(server.password, hidden);
        result.replace(QString::fromLatin1(QUrl::toPercentEncoding(server.password)), hidden,
                       Qt::CaseInsensitive);
    }
    // The user information of a URL runs from "//" to the last "@" of the
    // authority.
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^\\s/?#]*@"));
    result.replace(userInfo, QStringLiteral("\\1"));
    return result;
}
