#pragma once

#include "history/historypage.h"
#include "live/batterymodel.h"
#include "live/bmsblock.h"

#include <QByteArray>
#include <QVector>

// What one read of a BMS or of a log brought, as every report of it (the
// command line's output, the support bundle) takes it.
namespace Report {

// One BMS read, every pass of it (an RXA tower of five modules needs two).
struct BmsReading
{
    int number = 0; // 1-based
    BatteryModel model = BatteryModel::Unknown;
    QVector<BmsBlock::Data> passes; // pass 0 first
};

// A log read from the BMU (device 0) or a BMS.
struct HistoryReading
{
    int device = 0;
    int pages = 0; // pages asked for
    int pagesRead = 0;
    TextRows history;
    TextRows events;
    // Each page read as the BMU sent it (600 bytes, 20 records), the newest
    // first: the health check counts its events from these.
    QVector<QByteArray> raw;

    // Per row of history and of events: the record is erased or blank (the
    // log's end), its texts are no event (recordErased()).
    QVector<bool> historyErased;
    QVector<bool> eventsErased;

    // Takes a page's rows, each marked from the page's bytes, and keeps the bytes.
    void addPage(const TextRows &pageHistory, const TextRows &pageEvents, const QByteArray &pageBytes);
};

} // namespace Report
