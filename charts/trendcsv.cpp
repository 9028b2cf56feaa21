/*
 * Writes trend samples as ten-column CSV lines and reads such files back. row() formats numbers
 * with fixed decimals, time in ISO form with its UTC offset, and warnings as space-separated hex
 * words. parse strips a byte-order mark, requires the exact header, then parses rows until the
 * first bad one and reports its 1-based line. If only an unterminated last line is bad, it is
 * treated as a cut-off tail and the samples so far are kept. readFile reads a size-bounded file
 * and hands its bytes to parse.
 */
#include "charts/trendcsv.h"

#include "platform/boundedread.h"

#include <QStringList>

#include <cmath>

namespace {

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// The time with its UTC offset written out, so a recording read elsewhere
// or after a change of daylight saving time names the same instants.
QString isoTime(const QDateTime &t)
{
    // Converting to the instant's own offset makes ISODate append it, so a time at UTC+2 is
    // written with "+02:00" and not as bare local time.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

QString parseRow(const QString &line, TrendSample &s)
{
    // A plain split with no quoting; the header and rows both have ten columns, and warnings are
    // joined with spaces, not commas.
    const QStringList f = line.split(QLatin1Char(','));
    if (f.size() != 10)
        return QStringLiteral("%1 fields, 10 expected").arg(f.size());
    s.time = QDateTime::fromString(f[0], Qt::ISODate);
    if (!s.time.isValid())
        return QStringLiteral("bad time");
    double *reals[] = {&s.soc, &s.batteryVoltage, &s.current, &s.power};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *reals[i] = f[1 + i].toDouble(&ok);
        // A field that parses but is NaN or infinite is rejected too.
        if (!ok || !std::isfinite(*reals[i]))
            return QStringLiteral("bad number in field %1").arg(2 + i);
    }
    int *ints[] = {&s.maxCellMilliVolts, &s.minCellMilliVolts, &s.maxCellTemperature, &s.minCellTemperature};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *ints[i] = f[5 + i].toInt(&ok);
        if (!ok)
            return QStringLiteral("bad number in field %1").arg(6 + i);
    }
    s.warnings.clear();
    const QStringList words = f[9].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &w : words) {
        bool ok = false;
        // Each word must be "0x" plus four hex digits: "0x00A3" gives 0xA3, while "A3" or "0xA3"
        // fails.
        const uint v = w.startsWith(QLatin1String("0x")) ? w.mid(2).toUInt(&ok, 16) : 0;
        if (!ok || w.size() != 6 || v > 0xFFFF)
            return QStringLiteral("bad warning word");
        s.warnings.append(quint16(v));
    }
    return QString();
}

} // namespace

namespace TrendCsv {

QString header()
{
    return QStringLiteral("Time,SOC(%),Bat_V (V),Current(A),Power(W),Cell_Max_V(mV),Cell_Min_V(mV),"
                          "Cell_Max_T(℃),Cell_Min_T(℃),Warnings");
}

QString row(const TrendSample &s)
{
    QStringList words;
    for (quint16 w : s.warnings)
        words << QStringLiteral("0x") + QString::number(w, 16).rightJustified(4, QLatin1Char('0')).toUpper();
    return QStringList{isoTime(s.time),
                       fixed(s.soc, 1),
                       fixed(s.batteryVoltage, 2),
                       fixed(s.current, 1),
                       fixed(s.power, 2),
                       QString::number(s.maxCellMilliVolts),
                       QString::number(s.minCellMilliVolts),
                       QString::number(s.maxCellTemperature),
                       QString::number(s.minCellTemperature),
                       words.join(QLatin1Char(' '))}
        .join(QLatin1Char(','));
}

ReadResult parse(const QByteArray &data)
{
    ReadResult r;
    QByteArray text = data;
    // A leading UTF-8 byte-order mark is dropped before the header is compared.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const bool endsWithNewline = text.endsWith('\n');
    // "h\nr\n" splits into "h", "r" and an empty piece; only that trailing piece is removed.
    QList<QByteArray> lines = text.split('\n');
    if (endsWithNewline)
        lines.removeLast(); // the empty piece after the last line feed
    // Splitting an empty text still gives one empty line, so the text itself is checked as well.
    if (lines.isEmpty() || text.isEmpty()) {
        r.error = QStringLiteral("no header");
        r.errorLine = 1;
        return r;
    }
    for (int n = 0; n < lines.size(); ++n) {
        QByteArray raw = lines[n];
        // Lines ending in CRLF are accepted.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw);
        if (n == 0) {
            if (line != header()) {
                r.error = QStringLiteral("not a trend recording");
                r.errorLine = 1;
                return r;
            }
            continue;
        }
        // Only the last line, when no line feed follows it, can be a cut-off write.
        const bool lastUnterminated = n == lines.size() - 1 && !endsWithNewline;
        if (line.isEmpty() && !lastUnterminated) {
            r.error = QStringLiteral("empty row");
            r.errorLine = n + 1;
            return r;
        }
        TrendSample s;
        const QString err = line.isEmpty() ? QStringLiteral("empty row") : parseRow(line, s);
        if (!err.isEmpty()) {
            // A bad unterminated last line ends the read without an error; the rows before it stay
            // in samples.
            if (lastUnterminated) {
                r.truncatedTail = true;
                return r;
            }
            r.error = err;
            r.errorLine = n + 1;
            return r;
        }
        r.samples.append(s);
    }
    return r;
}

ReadResult readFile(const QString &path)
{
    // Files over MaxFileBytes fail here with the read's own error and no line number.
    const BoundedRead file = readBounded(path, MaxFileBytes);
    if (!file.ok()) {
        ReadResult r;
        r.error = file.error;
        return r;
    }
    return parse(file.bytes);
}

} // namespace TrendCsv
