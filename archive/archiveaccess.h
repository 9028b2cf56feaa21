#pragma once

#include <QString>

#include <functional>

class Archive;
class QSettings;

// How a front end finds and opens the battery archive. The settings keep, in
// group [archive]: "location" (an SQLite file's path or
// postgresql://USER@HOST:PORT/DATABASE; empty: the default file in the user's
// data folder), "passwordFile" (a PostgreSQL password on the file's first
// line; else the keyring holds it under the location's key) and "enabled"
// (false: nothing is recorded).
namespace ArchiveAccess {

// given (a location typed on a command line) first, then the settings', then
// the default file.
QString locationText(const QString &given, const QSettings &settings);
bool recordingEnabled(const QSettings &settings);

struct Opened
{
    bool ok = false;
    bool absent = false; // readOnly: there is no SQLite file yet (an empty archive)
    QString error;       // never with the password
};

// Opens the archive at locationText (made when it is not there, unless
// readOnly: the archive is then only looked at, a file that does not exist is
// an empty archive, and nothing is made or set aside). passwordFile: a PostgreSQL password file given on a
// command line (empty: the settings', then the keyring). A note (a damaged file set aside) goes to note.
Opened open(Archive *archive, const QString &locationText, const QString &passwordFile,
            const QSettings &settings, bool readOnly, const std::function<void(const QString &)> &note);

} // namespace ArchiveAccess
