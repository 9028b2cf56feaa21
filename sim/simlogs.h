#pragma once

#include "sim/simprofile.h"

#include <QByteArray>
#include <QVector>

// The event logs the BMU and each BMS keep: 30-byte records (event code,
// year within the century, month, day, hour, minute, second, 23 data bytes),
// handed out newest first in pages of 20 records. The logs are generated from
// a seed, so the same profile and seed always give the same records.
//
// The BMU log holds power cycles, system state changes, safety and SOP
// snapshots, charge/discharge starts and stops, update and calibration events
// and the faults the BMU sees; a BMS log its power cycles, status records,
// balancing, SOC calibration, precharge, calibration and update events, and
// as its newest entries an alarm episode (warning levels 2 and 3 and a fault).
class SimLogs
{
public:
    static constexpr int RecordSize = 30;
    static constexpr int RecordsPerPage = 20;
    static constexpr int PageSize = RecordSize * RecordsPerPage;
    // Bytes of an erased record, handed out beyond the end of a log.
    static constexpr char Erased = char(0xFF);

    SimLogs(const SimProfile &profile, quint32 seed);

    int deviceCount() const { return m_logs.size(); } // the BMU and every BMS
    int recordCount(int device) const;
    int pageCount(int device) const;
    // Page p (0 = newest) of a device (0 = BMU, n = BMS n): 600 bytes; the
    // part beyond the end of the log is erased (0xFF). An unknown device or
    // page gives an erased page.
    QByteArray page(int device, int page) const;
    // The whole log of a device, newest record first.
    QByteArray log(int device) const;

private:
    QVector<QByteArray> m_logs;
};
