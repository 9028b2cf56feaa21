#pragma once

#include "update/updatefiles.h"
#include "update/updateframes.h"
#include "update/updatemessage.h"

#include <QByteArray>
#include <QStringList>

// The server's list file "log.txt" names one update file per line. Only the
// names missing from the Data folder are fetched, in list order, and only
// names the update path can use: a server is not trusted to name files in
// the technician's folder.

// What one download takes from a server at most. The list is a few hundred
// bytes in practice. An update file is never larger than the transfer can
// send (65535 packets of 128 bytes, the last one short); one MiB of margin
// lets a slightly larger file arrive, so that the transfer's own refusal
// names the problem rather than the download.
constexpr qint64 MaxListFileBytes = 1 << 20;
constexpr qint64 LargestSendableFile = qint64(MaxPackets) * PacketBytes - 1;
constexpr qint64 MaxUpdateFileBytes = LargestSendableFile + (1 << 20);
constexpr int MaxFilesPerDownload = 100;
// Longer names are no update file names; the Data folder's path and a
// temporary suffix must still fit a Windows path.
constexpr int MaxListedNameLength = 120;
// Lines naming skipped names in the box; more are counted in one line.
constexpr int MaxSkippedLines = 10;

// True when a listed name may be used as a file name in the Data folder: not
// empty, no path separator, not "." or "..", no control or formatting
// character (a right-to-left override makes "x\u202Enib.exe" look like
// "xexe.bin"), and a name Windows can hold (isPortableFileName).
bool isPlainFileName(const QString &name);

// Why a listed name is not fetched.
enum class ListedName
{
    Usable,
    NotPlain,       // see isPlainFileName
    TooLong,        // more than MaxListedNameLength characters
    NotAnUpdateFile // neither a firmware nor a parameter-table name (isUpdateFileName)
};
ListedName judgeListedName(const QString &name);

// A name as it can be shown on one line: control and formatting characters
// as \xNN or \uNNNN, cut after 60 characters.
QString printableName(const QString &name);

struct ServerList
{
    QStringList missing;     // names to fetch, in list order, at most MaxFilesPerDownload
    UpdateMessages messages; // for the update tab's box: the "latest" texts when nothing is missing
    UpdateMessages skipped;  // one red line for each name that was not used (bounded)
    int skippedCount = 0;    // every name that was not used, also those beyond the lines
    int leftForLater = 0;    // usable missing names beyond MaxFilesPerDownload
};

// listFile: the bytes of "log.txt" (empty when it could not be read);
// localNames: the names in the Data folder. Each line is trimmed with inner
// white space collapsed; blank lines and repeated names are skipped, names
// the update path cannot use are skipped with a message naming them (shown
// after the "latest" texts, which replace the box). A name is missing when
// no local .bin file has exactly that name.
ServerList missingServerFiles(const QByteArray &listFile, const QStringList &localNames);
