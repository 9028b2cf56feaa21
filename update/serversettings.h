#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PasswordStore;
class QSettings;

// The FTP server that update files are fetched from. The values the tool ships
// with live in a settings file compiled into the program (:/update/server.ini);
// the user's own settings, in group "server", override them key by key. The
// user's file holds host, port and user only: a password the user typed is
// kept by a PasswordStore (see ServerSettingsStore).
struct ServerSettings
{
    QString host;
    int port = 21;
    QString user;
    QString password;

    // The shipped values.
    static ServerSettings defaults();
    // The shipped values overridden by whatever the user's settings hold,
    // including a password an earlier version of the tool left there.
    static ServerSettings load(QSettings &userSettings);
    // Writes host, port and user to the user's settings and removes any
    // password from them. The file is kept readable by its owner only.
    void save(QSettings &userSettings) const;

    bool operator==(const ServerSettings &o) const
    {
        return host == o.host && port == o.port && user == o.user && password == o.password;
    }
};

// The server settings as the user keeps them: host, port and user in the
// settings file, the password in a PasswordStore (the system's keyring).
//
// A password an earlier version left in the settings file is moved into the
// store when the settings are loaded, and removed from the file once the store
// has taken it. Where no keyring answers, a saved password is kept by this
// object, in memory, for this run only: the file never holds it.
class ServerSettingsStore : public QObject
{
    Q_OBJECT
public:
    using OpenSettings = std::function<std::unique_ptr<QSettings>()>;
    // The settings, and whether a keyring answered (false: a password saved
    // now lasts for this run only).
    using LoadDone = std::function<void(const ServerSettings &settings, bool keyring)>;
    using SaveDone = std::function<void(bool keyring)>;

    // The key of the password in the store.
    static const QString PasswordKey;

    // `passwords` is not taken over. `openSettings` opens the user's settings
    // file (openUserSettings() unless a test gives another).
    explicit ServerSettingsStore(PasswordStore *passwords, OpenSettings openSettings = {},
                                 QObject *parent = nullptr);

    // Host, port and user as the settings file has them, at once; the
    // password in it is not the one to use (see load()).
    ServerSettings fileSettings() const;

    // Both answer once, through the event loop, unless `context` is gone.
    void load(QObject *context, LoadDone done);
    void save(const ServerSettings &settings, QObject *context, SaveDone done);

private:
    void readPassword(ServerSettings server, QObject *context, LoadDone done);
    std::unique_ptr<QSettings> open() const;

    PasswordStore *m_passwords;
    OpenSettings m_openSettings;
    bool m_heldThisRun = false;
    QString m_thisRun;
};

// The user's settings file of this tool (an ini file in the user's
// configuration folder). Besides the server it holds what the window
// remembers between runs.
std::unique_ptr<QSettings> openUserSettings();

// Makes a settings file readable and writable by its owner only, creating
// it (and its folder) first when it does not exist yet, so that what is
// written next never lies open to others. Every writer of the user's
// settings calls it first.
void makePrivateSettingsFile(const QSettings &settings);

// Removes credentials from a text about the server before it is shown or
// logged: the user information of every URL ("ftp://user:secret@host" becomes
// "ftp://host") and every other occurrence of the password, plain or
// percent-encoded.
QString stripCredentials(const QString &text, const ServerSettings &server);
