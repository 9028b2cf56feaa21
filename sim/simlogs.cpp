/*
 * Builds one event log per device from the profile and seed, with the BMU at index 0 and BMS 1 to
 * bmsCount after it. It serves each log as a record count, a page count and fixed-size pages,
 * filled out with erased bytes past the end of the log.
 */
#include "sim/simlogs.h"

#include "sim/simlogwriter.h"

SimLogs::SimLogs(const SimProfile &profile, quint32 seed)
{
    m_logs.append(SimLogGen::bmuLog(profile, seed));
    for (int b = 1; b <= profile.bmsCount; ++b)
        m_logs.append(SimLogGen::bmsLog(profile, seed, b));
}

int SimLogs::recordCount(int device) const
{
    if (device < 0 || device >= m_logs.size())
        return 0;
    return m_logs[device].size() / RecordSize;
}

int SimLogs::pageCount(int device) const
{
    // Rounds up, so a partly filled last page still counts: 45 records give (45 + 19) / 20 = 3
    // pages.
    return (recordCount(device) + RecordsPerPage - 1) / RecordsPerPage;
}

QByteArray SimLogs::page(int device, int page) const
{
    QByteArray out(PageSize, Erased);
    if (device < 0 || device >= m_logs.size() || page < 0)
        return out;
    const QByteArray &log = m_logs[device];
    // Computed in 64 bits so that a very large page number cannot overflow before it is compared
    // with the log size.
    const qint64 from = qint64(page) * PageSize;
    if (from >= log.size())
        return out;
    const QByteArray part = log.mid(int(from), PageSize);
    out.replace(0, part.size(), part);
    return out;
}

QByteArray SimLogs::log(int device) const
{
    return device >= 0 && device < m_logs.size() ? m_logs[device] : QByteArray();
}
