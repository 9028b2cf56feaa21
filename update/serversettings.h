#pragma once

#include <QString>

#include <memory>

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
    // including a password an earlier version of the tool left there. A
    // host other than the shipped one does not inherit the shipped password.
    static ServerSettings load(QSettings &userSettings, const ServerSettings &shipped = defaults());
    // Writes host, port and user to the user's settings and removes any
    // password from them. The file is kept readable by its owner only.
    void save(QSettings &userSettings) const;

    bool operator==(const ServerSettings &o) const
    {
        return host == o.host && port == o.port && user == o.user && password == o.password;
    }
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

// True when `server` names the shipped host (case and a trailing dot aside),
// the only host the shipped user and password are sent to. No host is never
// the shipped host.
bool isShippedHost(const ServerSettings &server, const ServerSettings &shipped);

// Makes an existing settings file readable and writable by its owner only
// (before anything is read from it: an earlier version may have left a
// password in a file others can read). A missing file stays missing.
void makeExistingFileOwnerOnly(const QString &path);

// Removes credentials from a text about the server before it is shown or
// logged: every form of the password a URL or a server can give (plain,
// percent-encoded in part or whole, in any case of the hex digits) and the
// user information of every URL ("ftp://user:secret@host" becomes
// "ftp://host").
QString stripCredentials(const QString &text, const ServerSettings &server);
