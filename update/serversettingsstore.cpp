#include "update/serversettingsstore.h"

#include "update/passwordstore.h"

#include <QDir>
#include <QPointer>
#include <QSettings>

namespace {

const char *const PasswordEntry = "server/password";

} // namespace

const QString ServerSettingsStore::PasswordKey = QStringLiteral("firmware-server");

ServerSettingsStore::ServerSettingsStore(PasswordStore *passwords, OpenSettings openSettings, QObject *parent)
    : QObject(parent), m_passwords(passwords), m_openSettings(std::move(openSettings)),
      m_shipped(ServerSettings::defaults())
{
}

std::unique_ptr<QSettings> ServerSettingsStore::open() const
{
    std::unique_ptr<QSettings> settings = m_openSettings ? m_openSettings() : openUserSettings();
    // Before anything is read: a password an earlier version left there must
    // not stay open to others while it waits for a keyring.
    makeExistingFileOwnerOnly(settings->fileName());
    return settings;
}

ServerSettings ServerSettingsStore::fileSettings() const
{
    return ServerSettings::load(*open(), m_shipped);
}

void ServerSettingsStore::load(QObject *context, LoadDone done)
{
    const std::unique_ptr<QSettings> file = open();
    LoadedServer loaded;
    loaded.settings = ServerSettings::load(*file, m_shipped);
    loaded.keyring = true;
    if (m_heldThisRun) {
        // No keyring took it when it was saved: it lives here until the end
        // of the run.
        loaded.settings.password = m_thisRun;
        loaded.keyring = false;
        QMetaObject::invokeMethod(
            context ? context : this, [loaded, done] { done(loaded); }, Qt::QueuedConnection);
        return;
    }
    if (!file->contains(QLatin1String(PasswordEntry)))
        return readPassword(loaded, context, std::move(done));

    // Left by an earlier version: into the keyring, then out of the file.
    const QPointer<ServerSettingsStore> self(this);
    const int saves = m_saves;
    m_passwords->write(
        PasswordKey, loaded.settings.password, context,
        [self, loaded, context, done, saves](PasswordStore::Result result) mutable {
            const bool taken = result == PasswordStore::Result::Ok;
            loaded.keyring = taken;
            if (!self)
                return done(loaded);
            if (self->m_saves != saves) {
                // Saved meanwhile: the saved settings are the ones
                // to keep, and the earlier password must not stand
                // in the keyring for them.
                return self->load(context, done);
            }
            if (taken) {
                const std::unique_ptr<QSettings> file = self->open();
                file->remove(QLatin1String(PasswordEntry));
                file->sync();
            } else if (!self->m_noticeGiven) {
                self->m_noticeGiven = true;
                loaded.notice =
                    QStringLiteral("No keyring took the firmware server's password that an earlier version "
                                   "kept in %1: it stays there, in a file only you can read.")
                        .arg(QDir::toNativeSeparators(self->open()->fileName()));
            }
            done(loaded);
        });
}

void ServerSettingsStore::readPassword(LoadedServer loaded, QObject *context, LoadDone done)
{
    const bool shipped = isShippedHost(loaded.settings, m_shipped);
    const QString shippedPassword = m_shipped.password;
    m_passwords->read(PasswordKey, context,
                      [loaded, done, shipped, shippedPassword](PasswordStore::Result result,
                                                               const QString &password) mutable {
                          loaded.keyring = result != PasswordStore::Result::NoKeyring;
                          if (result == PasswordStore::Result::Ok) {
                              loaded.settings.password = password;
                          } else if (shipped) {
                              // Nothing stored, or no keyring: the shipped
                              // password, for the shipped host only.
                              loaded.settings.password = shippedPassword;
                          } else {
                              loaded.settings.password.clear();
                              loaded.passwordKnown = false;
                          }
                          done(loaded);
                      });
}

void ServerSettingsStore::save(const ServerSettings &settings, QObject *context, SaveDone done)
{
    ++m_saves;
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
