#pragma once

#include <QString>

// Where the archive lives: an SQLite file (a path) or a team's PostgreSQL
// database, named as
//
//   postgresql://USER@HOST[:PORT]/DATABASE      (postgres:// as well)
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is
// 5432 when not given. The password never stands in the location: it comes
// from a password file or the keyring, so it is in no command line, log line
// or error text. A location holding one is refused, and the refusal does not
// repeat it.
struct ArchiveLocation
{
    enum class Kind
    {
        None,
        SQLite,
        PostgreSQL
    };
    Kind kind = Kind::None;
    QString path; // SQLite
    QString user; // PostgreSQL
    QString host;
    int port = 5432;
    QString database;

    bool isValid() const { return kind != Kind::None; }
    // The location as it may be shown: the path, or the URL (without any
    // password, which it never holds).
    QString displayText() const;
    // The key of the database's password in the keyring.
    QString keyringKey() const;
};

struct LocationParse
{
    bool ok = false;
    ArchiveLocation location;
    QString error; // why the text is no location
};

// Parses PATH|URL as given to --archive or kept in the settings. A text with
// a scheme ("xyz://") is a URL and must be a PostgreSQL one; anything else is
// the path of an SQLite file.
LocationParse parseArchiveLocation(const QString &text);

// Why a text given as a location is refused, quoting the text without any
// password it holds (a user who wrote one into a URL is told so, and the
// password is not shown on screen or written to a log).
QString locationRefusal(const QString &text, const QString &error);

// The location kept in the user's settings ("location" in group [archive]),
// else the default file of this system (platform/platformrules.h).
QString keptOrDefaultArchiveLocation(const QString &kept);

// The first line of a PostgreSQL password file; false with the reason when
// the file cannot be read or others may read it (a password file must be the
// user's alone). The reason never holds the password.
bool readPasswordFile(const QString &path, QString *password, QString *error);
