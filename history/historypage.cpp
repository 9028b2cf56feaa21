/*
 * Wraps the mailbox reply helpers for log pages and reads the fields of 30-byte records out of a
 * page; each record helper takes the byte offset of a record's start and expects the record's
 * bytes to lie within page.
 */
#include "history/historypage.h"

#include "link/mailbox.h"

#include <QRegularExpression>

bool historyPageReady(const QByteArray &frame)
{
    return Mailbox::isReady(frame);
}

QByteArray historyChunk(const QByteArray &frame, int step)
{
    return Mailbox::chunk(Mailbox::HistoryPage, frame, step);
}

int historyPagesFor(const QString &quantityText)
{
    static const QRegularExpression digitsOnly(QStringLiteral("^\\d+$"));
    if (!digitsOnly.match(quantityText).hasMatch())
        return 0;
    bool ok = false;
    const qulonglong q = quantityText.toULongLong(&ok, 10);
    if (!ok || q > 0xFFFFFFFFull)
        return 0;
    // Rounds up to whole pages: "45" gives (45 + 19) / 20 = 3, "20" gives 1, "0" gives 0; the
    // 32-bit cap keeps the result within int.
    return int((q + HistoryPage::RecordsPerPage - 1) / HistoryPage::RecordsPerPage);
}

QString recordDateText(const QByteArray &page, int offset)
{
    const auto field = [&](int i) {
        return QStringLiteral("%1").arg(quint8(page.at(offset + i)), 2, 10, QLatin1Char('0'));
    };
    return QStringLiteral("20%1-%2-%3 %4:%5:%6")
        .arg(field(1), field(2), field(3), field(4), field(5), field(6));
}

QString recordDataHex(const QByteArray &page, int offset)
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(HistoryPage::DataSize * 3);
    for (int i = 0; i < HistoryPage::DataSize; ++i) {
        const quint8 b = quint8(page.at(offset + HistoryPage::DataOffset + i));
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0xF]);
        text += QLatin1Char(' ');
    }
    return text;
}

int recordsInPage(const QByteArray &page)
{
    // 599 bytes give 19 records; bytes past 600 are not counted.
    return qMin(page.size(), HistoryPage::PageSize) / HistoryPage::RecordSize;
}

bool recordErased(const QByteArray &page, int offset)
{
    const QByteArray record = page.mid(offset, HistoryPage::RecordSize);
    if (record.size() < HistoryPage::RecordSize)
        return false;
    return record.count(char(0xFF)) == record.size() || record.count('\0') == record.size();
}

bool logEndsIn(const QByteArray &page)
{
    if (recordsInPage(page) < HistoryPage::RecordsPerPage)
        return true;
    // Only the last record, at offset 570, is checked; erased records earlier in a full page do
    // not end the log.
    return recordErased(page, (HistoryPage::RecordsPerPage - 1) * HistoryPage::RecordSize);
}
