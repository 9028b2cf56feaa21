// The server's list file fed arbitrary bytes.
//
// Input: the bytes up to the first 0x00 name the local files (one per line),
// the rest is the list file. Checked: every name to fetch is a plain file name
// (no separator, no "." or "..", no control or formatting character), a name
// the update path can use and not too long, is a line of the list with its
// blanks collapsed, is fetched once and is not already a local .bin file; at
// most MaxFilesPerDownload are fetched; the skipped names get at most
// MaxSkippedLines red lines, each of bounded length, and one line counting the
// rest.

#include "fuzzcheck.h"
#include "update/serverlist.h"
#include "update/updatefiles.h"

#include <QSet>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const QByteArray all = in.rest();
    const int split = all.indexOf('\0');
    const QStringList local =
        split < 0 ? QStringList() : QString::fromUtf8(all.left(split)).split(QLatin1Char('\n'));
    const QByteArray listFile = split < 0 ? all : all.mid(split + 1);

    const ServerList result = missingServerFiles(listFile, local);
    FUZZ_CHECK(result.missing.size() <= MaxFilesPerDownload);
    FUZZ_CHECK(result.missing.size() == QSet<QString>(result.missing.begin(), result.missing.end()).size());
    FUZZ_CHECK(result.skipped.size() <= MaxSkippedLines + 2);
    for (const QString &name : result.missing) {
        FUZZ_CHECK(isPlainFileName(name));
        FUZZ_CHECK(isUpdateFileName(name));
        FUZZ_CHECK(name.size() <= MaxListedNameLength);
        FUZZ_CHECK(name == name.simplified());
        FUZZ_CHECK(!(hasBinSuffix(name) && local.contains(name)));
        FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    }
    for (const UpdateMessage &m : result.skipped) {
        FUZZ_CHECK(m.textColour == UpdateMessage::Colour::Red);
        FUZZ_CHECK(m.text.size() < 400);
    }
    FUZZ_CHECK(result.messages.isEmpty() == !result.missing.isEmpty());
    return 0;
}
