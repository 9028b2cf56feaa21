#pragma once

#include "update/serversettings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PasswordStore;
class QSettings;

// What a load of the server settings found.
struct LoadedServer
{
    ServerSettings settings;
    // A keyring answered (false: a password saved now lasts for this run only).
    bool keyring = false;
    // False when no password is known for the host: nothing in the keyring or
    // held for this run, and the host is not the shipped one, whose shipped
    // password is never sent elsewhere. settings.password is empty then.
    bool passwordKnown = true;
    // Said once per run: a password an earlier version left in the settings
    // file stays there (no keyring took it), in a file only the user can read.
    QString notice;
};

// The server settings as the user keeps them: host, port and user in the
// settings file, the password in a PasswordStore (the system's keyring).
//
// The settings file is made owner-only before it is read. A password an
// earlier version left in it is moved into the store when the settings are
// loaded, and removed from the file once the store has taken it; a save
// removes it from the file in any case, and an earlier password that
// reaches the keyring after a newer save never replaces the newer one. Where
// no keyring answers, a saved password is kept by this object, in memory, for
// this run only: the file never holds it.
class ServerSettingsStore : public QObject
{
    Q_OBJECT
public:
    using OpenSettings = std::function<std::unique_ptr<QSettings>()>;
    using LoadDone = std::function<void(const LoadedServer &loaded)>;
    using SaveDone = std::function<void(bool keyring)>;

    // The key of the password in the store.
    static const QString PasswordKey;

    // `passwords` is not taken over. `openSettings` opens the user's settings
    // file (openUserSettings() unless a test gives another).
    explicit ServerSettingsStore(PasswordStore *passwords, OpenSettings openSettings = {},
                                 QObject *parent = nullptr);

    // The values the tool ships with (ServerSettings::defaults() unless a
    // test gives others).
    void setShipped(const ServerSettings &shipped) { m_shipped = shipped; }
    const ServerSettings &shipped() const { return m_shipped; }

    // Host, port and user as the settings file has them, at once; the
    // password in it is not the one to use (see load()).
    ServerSettings fileSettings() const;

    // Both answer once, through the event loop, unless `context` is gone.
    void load(QObject *context, LoadDone done);
    void save(const ServerSettings &settings, QObject *context, SaveDone done);

private:
    void readPassword(LoadedServer loaded, QObject *context, LoadDone done);
    void finishLoad(LoadedServer loaded, QObject *context, const LoadDone &done);
    std::unique_ptr<QSettings> open() const;

    PasswordStore *m_passwords;
    OpenSettings m_openSettings;
    ServerSettings m_shipped;
    bool m_heldThisRun = false;
    QString m_thisRun;
    // Counts saves: an earlier password's move that answers after a save
    // is not written over the saved one.
    int m_saves = 0;
    bool m_noticeGiven = false;
};
