#pragma once

#include "health/healthinput.h"

#include <QString>
#include <QVector>

#include <optional>

// The events of the log pages a collection read, as the health check and
// the service report count them. Records that are erased (every byte 0xFF)
// or blank (every byte 0x00), as the BMU hands out past a log's end, are no
// events; a page handed over twice (same device and page index) counts once.
namespace Health {

// A protection or fault event: what a BMS or the BMU logged when it acted.
//
//   BMS "Events record" (code 2)   each bit of the level-3 warning word is a
//                                  protection, each bit of the fault word a
//                                  fault (named as the Events table names them)
//   BMS codes 11, 12, 15, 20, 21, 103
//                                  communication, precharge, functional
//                                  safety, cell and update failures (faults)
//   BMU "Events appear" (HV code 2 with d0 not 0)
//                                  a fault, named by its reason (d1)
//   BMU status "BMU_FAULT" (LV code 2 with d0 = 5)
//                                  a fault
//   BMU codes 39, 103, 112, 114, 115, 116, 117
//                                  hardware, update, tower link, watchdog,
//                                  precharge, addressing and table faults
//
// The status words the other records carry are snapshots of a state that an
// "Events record" already logged, not new events.
struct LogEvent
{
    enum class Kind
    {
        Protection,
        Fault
    };
    int device = 0; // 0 the BMU, n BMS n
    Kind kind = Kind::Fault;
    QString name;
    QString time; // "20yy-MM-dd hh:mm:ss" as the history table shows it
};

// "protection" or "fault".
QString kindName(LogEvent::Kind kind);

// The protection and fault events of the pages, device by device, each
// device's pages in the order read, newest record first within a page.
// hvSerial: the BMU's serial marks an HV system (its records differ).
QVector<LogEvent> protectionAndFaultEvents(const QVector<LogPage> &pages, bool hvSerial);

// How often each event (by its history-table name) stands in a device's
// pages read; most frequent first, then by name.
struct EventCount
{
    int device = 0;
    QString name;
    int count = 0;
};
QVector<EventCount> eventCounts(const QVector<LogPage> &pages, bool hvSerial);

// The pages read of each device, the BMU first.
QVector<int> devicesRead(const QVector<LogPage> &pages);
int pagesRead(const QVector<LogPage> &pages, int device);

// The state of health (%) of a device's newest status record in the pages
// read: a BMS status record's d10, the BMU's timing record (HV code 118) or
// status block (LV codes 2, 112, 116, 118) d4. Nothing without one.
std::optional<int> newestStateOfHealth(const QVector<LogPage> &pages, int device, bool hvSerial);

} // namespace Health
