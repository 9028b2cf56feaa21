#include "report/readings.h"

#include <QSet>

namespace Report {

void HistoryReading::addPage(const TextRows &pageHistory, const TextRows &pageEvents, const QByteArray &pageBytes)
{
    // One history row per record, in page order; an event row carries the
    // date text of the record it came from, and an erased record's date
    // (all 0xFF or all 0x00) is no date of a real record.
    QSet<QString> erasedDates;
    for (int i = 0; i < pageHistory.size(); ++i) {
        const bool erased = recordErased(pageBytes, i * HistoryPage::RecordSize);
        if (erased)
            erasedDates.insert(pageHistory.at(i).value(0));
        history.append(pageHistory.at(i));
        historyErased.append(erased);
    }
    for (const QStringList &row : pageEvents) {
        events.append(row);
        eventsErased.append(erasedDates.contains(row.value(0)));
    }
    raw.append(pageBytes);
    pagesRead += 1;
}

} // namespace Report
