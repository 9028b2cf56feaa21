#include "update/serversettings.h"

#include "update/passwordstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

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

ServerSettings ServerSettings::load(QSettings &userSettings)
{
    ServerSettings server = defaults();
    readInto(server, userSettings);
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

const QString ServerSettingsStore::PasswordKey = QStringLiteral("firmware-server");

ServerSettingsStore::ServerSettingsStore(PasswordStore *passwords, OpenSettings openSettings, QObject *parent)
    : QObject(parent), m_passwords(passwords), m_openSettings(std::move(openSettings))
{
}

std::unique_ptr<QSettings> ServerSettingsStore::open() const
{
    return m_openSettings ? m_openSettings() : openUserSettings();
}

ServerSettings ServerSettingsStore::fileSettings() const
{
    return ServerSettings::load(*open());
}

void ServerSettingsStore::load(QObject *context, LoadDone done)
{
    const std::unique_ptr<QSettings> file = open();
    ServerSettings server = ServerSettings::load(*file);
    if (m_heldThisRun) {
        // No keyring took it when it was saved: it lives here until the end
        // of the run.
        server.password = m_thisRun;
        QMetaObject::invokeMethod(
            context ? context : this, [server, done] { done(server, false); }, Qt::QueuedConnection);
        return;
    }
    if (!file->contains(QLatin1String(PasswordEntry)))
        return readPassword(server, context, std::move(done));

    // Left by an earlier version: into the keyring, then out of the file.
    const QPointer<ServerSettingsStore> self(this);
    m_passwords->write(PasswordKey, server.password, context,
                       [self, server, done](PasswordStore::Result result) {
                           const bool taken = result == PasswordStore::Result::Ok;
                           if (taken && self) {
                               const std::unique_ptr<QSettings> file = self->open();
                               file->remove(QLatin1String(PasswordEntry));
                               file->sync();
                           }
                           done(server, taken);
                       });
}

void ServerSettingsStore::readPassword(ServerSettings server, QObject *context, LoadDone done)
{
    m_passwords->read(PasswordKey, context,
                      [server, done](PasswordStore::Result result, const QString &password) mutable {
                          // Nothing stored, or no keyring: the shipped password.
                          if (result == PasswordStore::Result::Ok)
                              server.password = password;
                          done(server, result != PasswordStore::Result::NoKeyring);
                      });
}

void ServerSettingsStore::save(const ServerSettings &settings, QObject *context, SaveDone done)
{
    settings.save(*open());
    const QString password = settings.password;
    const QPointer<ServerSettingsStore> self(this);
    m_passwords->write(PasswordKey, password, context, [self, password, done](PasswordStore::Result result) {
        const bool taken = result == PasswordStore::Result::Ok;
        if (self) {
            self->m_heldThisRun = !taken;
            self->m_thisRun = taken ? QString() : password;
        }
        done(taken);
    });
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
