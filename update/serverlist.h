#pragma once

#include "update/updatemessage.h"

#include <QByteArray>
#include <QStringList>

// The server's list file "log.txt" names one update file per line. Only the
// names missing from the Data folder are fetched, in list order.

// True when a listed name may be used as a file name in the Data folder: not
// empty, no path separator, not "." or "..", no control character, and a name
// Windows can hold (isPortableFileName).
bool isPlainFileName(const QString &name);

struct ServerList
{
    QStringList missing;     // names to fetch, in list order
    UpdateMessages messages; // for the update tab's box: the "latest" texts when nothing is missing
    UpdateMessages skipped;  // one red line for each name that was not used
};

// listFile: the bytes of "log.txt" (empty when it could not be read);
// localNames: the names in the Data folder. Each line is trimmed with inner
// white space collapsed; blank lines are skipped, unsafe names are skipped
// with a message naming them (shown after the "latest" texts, which replace
// the box). A name is missing when no local .bin file has
// exactly that name.
ServerList missingServerFiles(const QByteArray &listFile, const QStringList &localNames);
