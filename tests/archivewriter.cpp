// A writer for the archive's tests: records a refresh and then PAGES pages of
// a battery's log (made from SEED, as tests/archivetestlog.h makes them), one
// transaction each, and prints "page K" once page K is committed. The tests
// run several at once, or end one with SIGKILL in the middle.
//
//   archive-writer FILE SERIAL PAGES SEED

#include "archive/archive.h"
#include "archivetestlog.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fprintf(stderr, "usage: archive-writer FILE SERIAL PAGES SEED\n");
        return 2;
    }
    const int pages = a.at(3).toInt();
    TestLog log(pages * TestLog::PageRecords, a.at(4).toUInt());
    log.add(pages * TestLog::PageRecords);

    Archive archive;
    const ArchiveResult opened = archive.open(parseArchiveLocation(a.at(1)).location);
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.warning));
        return 1;
    }
    const ArchiveVisit visit = ArchiveVisit::begin(QStringLiteral("test"), QDateTime::currentDateTimeUtc());
    SystemFacts facts;
    facts.serial = a.at(2);
    facts.family = a.at(2).startsWith(QLatin1String("T03")) ? QStringLiteral("HV") : QStringLiteral("LV");
    const ArchiveResult system = archive.recordSystem(visit, facts);
    if (!system.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(system.warning));
        return 1;
    }
    for (int p = 0; p < pages; ++p) {
        const ArchiveResult r = archive.recordHistoryPage(visit, 0, p, log.page(p));
        if (!r.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(r.warning));
            return 1;
        }
        std::printf("page %d\n", p);
        std::fflush(stdout);
    }
    return 0;
}
