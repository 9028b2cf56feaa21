#pragma once

#include <QString>

#include <memory>

class QSettings;

// The FTP server that update files are fetched from. The values the tool ships
// with live in a settings file compiled into the program (:/update/server.ini);
// the user's own settings, in group "server", override them key by key.
struct ServerSettings
{
    QString host;
    int port = 21;
    QString user;
    QString password;

    // The shipped values.
    static ServerSettings defaults();
    // The shipped values overridden by whatever the user's settings hold.
    static ServerSettings load(QSettings &userSettings);
    // Writes all four values to the user's settings; the file is readable by
    // its owner only, as it holds the password.
    void save(QSettings &userSettings) const;

    bool operator==(const ServerSettings &o) const
    {
        return host == o.host && port == o.port && user == o.user && password == o.password;
    }
};

// The user's settings file of this tool (an ini file in the user's
// configuration folder).
std::unique_ptr<QSettings> openUserSettings();

// Removes credentials from a text about the server before it is shown or
// logged: the user information of every URL ("ftp://user:secret@host" becomes
// "ftp://host") and every other occurrence of the password, plain or
// percent-encoded.
QString stripCredentials(const QString &text, const ServerSettings &server);
