#pragma once

#include "link/mailbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The device log is a list of 30-byte records:
//
//   offset 0      event code (meaning depends on the device)
//   offset 1..6   year within the century, month, day, hour, minute, second
//                 (plain unsigned numbers, not BCD)
//   offset 7..29  23 bytes of event data (d0 .. d22)
//
// The BMU hands the log over in pages of 20 records (600 bytes), each page as
// five reads of the mailbox at 0x05A8.
namespace HistoryPage {
constexpr int RecordSize = 30;
constexpr int RecordsPerPage = 20;
constexpr int PageSize = RecordSize * RecordsPerPage; // 600
constexpr int DataOffset = 7;
constexpr int DataSize = 23;
// 0x05A1 reports 0x8801 when the requested page is ready to be read.
constexpr quint16 ReadyValue = Mailbox::ReadyWord;
// Reads per page: four full chunks of 128 bytes and a last one of 88.
constexpr int ChunksPerPage = Mailbox::HistoryPage.reads;
static_assert(Mailbox::HistoryPage.size() == PageSize, "five window reads make one page");
} // namespace HistoryPage

// One decoded table row: its cells in column order.
using TextRows = QVector<QStringList>;

// True when the first register of a reply (frame bytes 3 and 4) is 0x8801.
bool historyPageReady(const QByteArray &frame);

// The part of a chunk reply that belongs to the page. A read reply is
// 01 03 82, then 65 registers, then the CRC; the first register is a
// sequence word and is skipped. Reads 1..4 give 128 bytes (frame bytes
// 5..132), read 5 the last 88 bytes of the page (frame bytes 5..92); any
// other step gives nothing.
QByteArray historyChunk(const QByteArray &frame, int step);

// Number of pages to read for the quantity typed by the user: whole pages of
// 20 records, rounded up. 0 when the text is not a plain decimal number,
// does not fit 32 bits unsigned, or is 0.
int historyPagesFor(const QString &quantityText);

// "20yy-MM-dd hh:mm:ss" from the six date bytes of the record at offset.
QString recordDateText(const QByteArray &page, int offset);

// The 23 data bytes of the record at offset as lower-case hex pairs, each
// followed by one blank (69 characters).
QString recordDataHex(const QByteArray &page, int offset);

// Number of whole records in the first 600 bytes of page.
int recordsInPage(const QByteArray &page);

// True when the record at offset is erased (every byte 0xFF) or blank (every
// byte 0x00), as the BMU hands out records beyond a log's end. Its fields
// mean nothing: its date reads "20255-255-255 255:255:255".
bool recordErased(const QByteArray &page, int offset);

// True when the page reaches past the last record of its log: it holds fewer
// than a page of records, or its last record is erased (every byte 0xFF) or
// blank (every byte 0x00), as the BMU hands out beyond a log's end.
bool logEndsIn(const QByteArray &page);
