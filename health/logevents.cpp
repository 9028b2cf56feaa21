/*
 * Walks the raw log pages of a collection record by record and derives protection and fault
 * events, per-device event counts and the newest state of health. forEachRecord() is the one path
 * every result takes: it visits devices in ascending number, drops repeated (device, page) pairs
 * and empty records, and hands each remaining record to a callback. A record's first byte is its
 * code, and its data part is read at fixed offsets. Names come from the history decoders, and BMU
 * records are read differently for HV and LV serials.
 */
#include "health/logevents.h"

#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "history/historypage.h"
#include "history/recordfields.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <functional>

namespace Health {

namespace {

using RecordFields::u16le;
using RecordFields::u8;

// Record codes of the event classes (see the header).
constexpr int BmsEventsRecord = 2;
// These codes are fault events on their own, apart from the bit words of the events record (code
// 2).
constexpr int BmsFaultCodes[] = {11, 12, 15, 20, 21, 103};
constexpr int BmuEventsRecord = 2;
constexpr int BmuFaultCodes[] = {39, 103, 112, 114, 115, 116, 117};
// An LV BMU events record whose d0 equals this value becomes the BMU_FAULT event; any other d0
// gives no event.
constexpr uint LvBmuFaultState = 5;
// Status-bearing BMS codes (their d10 is the state of health).
constexpr int BmsStatusCodes[] = {2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 19, 21};
// Only an HV BMU record with this code carries the state of health, in d4.
constexpr int HvBmuTimingCode = 118;
constexpr int LvBmuStatusCodes[] = {2, 112, 116, 118};

// Linear search over a short fixed table; N is taken from the array, so each table can have its
// own length.
template <int N> bool among(int code, const int (&codes)[N])
{
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// A name without the separators the decoders frame it with ("| x |", "x;").
QString bare(QString name)
{
    // Trims, strips one leading and one trailing '|', trims again, then removes every trailing
    // ';'; e.g. "| x |" becomes "x" and "x;;" becomes "x".
    name = name.trimmed();
    if (name.startsWith(QLatin1Char('|')))
        name.remove(0, 1);
    if (name.endsWith(QLatin1Char('|')))
        name.chop(1);
    name = name.trimmed();
    while (name.endsWith(QLatin1Char(';')))
        name.chop(1);
    return name;
}

// Erased (all 0xFF) or blank (all 0x00), as the BMU hands out past a log's end.
bool noRecord(const QByteArray &page, int offset)
{
    // The whole record from offset must lie within page; forEachRecord() only passes offsets of
    // records counted by recordsInPage().
    const char *r = page.constData() + offset;
    const auto all = [r](char b) {
        return std::all_of(r, r + HistoryPage::RecordSize, [b](char c) { return c == b; });
    };
    return all(char(0xFF)) || all('\0');
}

// Calls visit(device, page, offset) for every record that is an entry of its
// log, device by device (the BMU first), pages in the order read.
void forEachRecord(const QVector<LogPage> &pages,
                   const std::function<void(int device, const QByteArray &page, int offset)> &visit)
{
    // Keyed by (device, pageIndex), so a page handed over twice is visited once, and its first
    // copy in pages is the one used.
    QSet<QPair<int, int>> seen;
    // The outer loop runs over sorted device numbers, so the BMU (0) comes first whatever order
    // the pages arrived in; within a device, pages keep their input order.
    for (int device : devicesRead(pages)) {
        for (const LogPage &p : pages) {
            if (p.device != device || seen.contains({p.device, p.pageIndex}))
                continue;
            seen.insert({p.device, p.pageIndex});
            const int records = recordsInPage(p.raw);
            for (int k = 0; k < records; ++k) {
                // Records lie back to back from the start of the page.
                const int offset = k * HistoryPage::RecordSize;
                if (!noRecord(p.raw, offset))
                    visit(device, p.raw, offset);
            }
        }
    }
}

QByteArray dataOf(const QByteArray &page, int offset)
{
    return page.mid(offset + HistoryPage::DataOffset, HistoryPage::DataSize);
}

void addBits(QVector<LogEvent> &out, const LogEvent &base, uint word,
             const std::function<QString(uint)> &nameOfBit)
{
    // One event per set bit of the low 16 bits, lowest bit first; e.g. word 0x0005 gives two
    // events, named for 0x0001 and 0x0004. The name callback is given only the single bit.
    for (int bit = 0; bit < 16; ++bit) {
        if (word & (1u << bit)) {
            LogEvent e = base;
            e.name = bare(nameOfBit(1u << bit));
            out.append(e);
        }
    }
}

} // namespace

QString kindName(LogEvent::Kind kind)
{
    return kind == LogEvent::Kind::Protection ? QStringLiteral("protection") : QStringLiteral("fault");
}

QVector<int> devicesRead(const QVector<LogPage> &pages)
{
    QVector<int> devices;
    for (const LogPage &p : pages) {
        if (!devices.contains(p.device))
            devices.append(p.device);
    }
    std::sort(devices.begin(), devices.end());
    return devices;
}

int pagesRead(const QVector<LogPage> &pages, int device)
{
    QSet<int> indexes;
    for (const LogPage &p : pages) {
        if (p.device == device)
            indexes.insert(p.pageIndex);
    }
    return indexes.size();
}

QVector<LogEvent> protectionAndFaultEvents(const QVector<LogPage> &pages, bool hvSerial)
{
    QVector<LogEvent> events;
    forEachRecord(pages, [&](int device, const QByteArray &page, int offset) {
        const int code = quint8(page.at(offset));
        const QByteArray d = dataOf(page, offset);
        LogEvent e;
        e.device = device;
        e.time = recordDateText(page, offset);
        // BMS records: code 2 gives protections from the warning word at data offset 4 and faults
        // from the fault word at offset 6; each listed fault code gives one event named by its
        // code.
        if (device > 0) {
            if (code == BmsEventsRecord) {
                e.kind = LogEvent::Kind::Protection;
                // Protections are appended before faults, so within one record they come first.
                addBits(events, e, u16le(d, 4),
                        [](uint w) { return bmsWarningNames(w, WarningNames::Live); });
                e.kind = LogEvent::Kind::Fault;
                addBits(events, e, u16le(d, 6), [](uint w) { return bmsFaultNames(w); });
            } else if (among(code, BmsFaultCodes)) {
                e.name = bmsEventName(code);
                events.append(e);
            }
            return;
        }
        if (code == BmuEventsRecord) {
            // HV: any nonzero d0 is an event named by its reason byte d1. LV: only the fault state
            // counts. Any other record gives no event.
            if (hvSerial && u8(d, 0) != 0)
                e.name = bare(bmuFaultReasonHv(u8(d, 1)));
            else if (!hvSerial && u8(d, 0) == LvBmuFaultState)
                e.name = QStringLiteral("BMU_FAULT");
            else
                return;
            events.append(e);
        } else if (among(code, BmuFaultCodes)) {
            // Named from the code, d0 and the HV flag together.
            e.name = bmuEventName(code, u8(d, 0), hvSerial);
            events.append(e);
        }
    });
    return events;
}

QVector<EventCount> eventCounts(const QVector<LogPage> &pages, bool hvSerial)
{
    QMap<QPair<int, QString>, int> counts;
    // Counts every record that is not empty, not only protections and faults, keyed by device and
    // history-table name; records with the same name share one count.
    forEachRecord(pages, [&](int device, const QByteArray &page, int offset) {
        const int code = quint8(page.at(offset));
        const QString name =
            device == 0 ? bmuEventName(code, u8(dataOf(page, offset), 0), hvSerial) : bmsEventName(code);
        ++counts[{device, name}];
    });
    QVector<EventCount> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out.append({it.key().first, it.key().second, it.value()});
    // Sorted by device ascending, then count descending, then name; e.g. BMU events counted 5 and
    // 2 appear in that order.
    std::stable_sort(out.begin(), out.end(), [](const EventCount &a, const EventCount &b) {
        if (a.device != b.device)
            return a.device < b.device;
        if (a.count != b.count)
            return a.count > b.count;
        return a.name < b.name;
    });
    return out;
}

std::optional<int> newestStateOfHealth(const QVector<LogPage> &pages, int device, bool hvSerial)
{
    // The newest record is the first of the first page read.
    QVector<LogPage> ofDevice;
    // Keeps only this device's pages and sorts them by page index, so the first record of the
    // lowest page index is looked at first; the stable sort leaves duplicates in input order, and
    // forEachRecord() keeps the first copy.
    for (const LogPage &p : pages) {
        if (p.device == device)
            ofDevice.append(p);
    }
    std::stable_sort(ofDevice.begin(), ofDevice.end(),
                     [](const LogPage &a, const LogPage &b) { return a.pageIndex < b.pageIndex; });
    std::optional<int> soh;
    forEachRecord(ofDevice, [&](int, const QByteArray &page, int offset) {
        // Once a value is found the remaining records are skipped, so the first matching record
        // decides.
        if (soh)
            return;
        const int code = quint8(page.at(offset));
        const QByteArray d = dataOf(page, offset);
        // BMS: byte d10 of a status-bearing record. BMU: d4 of the HV timing record or of an LV
        // status record. Other records are passed over.
        if (device > 0 && among(code, BmsStatusCodes))
            soh = int(u8(d, 10));
        else if (device == 0 && hvSerial && code == HvBmuTimingCode)
            soh = int(u8(d, 4));
        else if (device == 0 && !hvSerial && among(code, LvBmuStatusCodes))
            soh = int(u8(d, 4));
    });
    return soh;
}

} // namespace Health
