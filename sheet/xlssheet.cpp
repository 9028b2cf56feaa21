#include "sheet/xlssheet.h"

#include "sheet/compoundfile.h"
#include "sheet/littleendian.h"
#include "sheet/numberformat.h"
#include "sheet/sheetgrid.h"

#include <QHash>
#include <QTextCodec>
#include <QVector>

#include <cstring>

namespace {

// Record types.
enum : quint16
{
    RecFormula = 0x0006,
    RecEof = 0x000A,
    RecDateMode = 0x0022,
    RecFilePass = 0x002F,
    RecContinue = 0x003C,
    RecCodePage = 0x0042,
    RecBoundSheet = 0x0085,
    RecMulRk = 0x00BD,
    RecMulBlank = 0x00BE,
    RecRString = 0x00D6,
    RecXf = 0x00E0,
    RecSst = 0x00FC,
    RecLabelSst = 0x00FD,
    RecBlank = 0x0201,
    RecNumber = 0x0203,
    RecLabel = 0x0204,
    RecBoolErr = 0x0205,
    RecString = 0x0207,
    RecArray = 0x0221,
    RecTable = 0x0236,
    RecRk = 0x027E,
    RecFormat = 0x041E,
    RecShrFmla = 0x04BC,
    RecBof = 0x0809,
};

constexpr quint16 Biff8 = 0x0600;
constexpr quint16 Biff5 = 0x0500;
constexpr quint16 BofWorksheet = 0x0010;
constexpr int SheetTypeWorksheet = 0;

QString damagedReason()
{
    return QStringLiteral("the workbook is damaged");
}

QString sheetDamagedReason()
{
    return QStringLiteral("the first worksheet is damaged");
}

// One record; data points into the stream (no copy).
struct Record
{
    quint16 type = 0;
    QByteArray data;
};

// Walks the records of a stream from a position. next() is false at the end
// of the stream, and sets damaged when a record's length reaches past it.
class Records
{
public:
    Records(const QByteArray &stream, qint64 from) : s_(stream), pos_(from) {}
    bool next(Record *r)
    {
        if (pos_ + 4 > s_.size())
            return false;
        const qint64 length = le16(s_, pos_ + 2);
        if (pos_ + 4 + length > s_.size()) {
            damaged = true;
            return false;
        }
        r->type = quint16(le16(s_, pos_));
        r->data = QByteArray::fromRawData(s_.constData() + pos_ + 4, int(length));
        pos_ += 4 + length;
        return true;
    }
    // The type of the next record, 0 at the end.
    quint16 peek() const { return pos_ + 4 <= s_.size() ? quint16(le16(s_, pos_)) : 0; }
    bool damaged = false;

private:
    const QByteArray &s_;
    qint64 pos_;
};

// A record and the CONTINUE records after it, read as one run of bytes,
// except that 16-bit and 8-bit strings may switch at a record boundary: the
// characters left over start with a new option byte.
class Pieces
{
public:
    explicit Pieces(QVector<QByteArray> pieces) : pieces_(std::move(pieces)) {}

    bool atEnd()
    {
        settle();
        return piece_ >= pieces_.size();
    }
    bool byte(quint8 *v)
    {
        settle();
        if (piece_ >= pieces_.size())
            return false;
        *v = quint8(pieces_.at(piece_).at(at_++));
        return true;
    }
    bool u16(quint32 *v)
    {
        quint8 a = 0, b = 0;
        if (!byte(&a) || !byte(&b))
            return false;
        *v = quint32(a) | quint32(b) << 8;
        return true;
    }
    bool u32(quint32 *v)
    {
        quint32 a = 0, b = 0;
        if (!u16(&a) || !u16(&b))
            return false;
        *v = a | b << 16;
        return true;
    }
    bool skip(qint64 n)
    {
        while (n > 0) {
            settle();
            if (piece_ >= pieces_.size())
                return false;
            const qint64 here = std::min<qint64>(n, pieces_.at(piece_).size() - at_);
            at_ += int(here);
            n -= here;
        }
        return true;
    }
    // count characters, 16-bit when wide, else 8-bit (the low bytes of
    // UTF-16, which is Latin-1).
    bool chars(qint64 count, bool wide, QString *out)
    {
        out->reserve(int(count));
        bool first = true;
        while (count > 0) {
            if (!first || at_ >= pieces_.value(piece_).size()) {
                // The string goes on in the next record, which starts with
                // its own option byte.
                if (at_ < pieces_.value(piece_).size())
                    return false;
                ++piece_;
                at_ = 0;
                quint8 options = 0;
                if (!byte(&options))
                    return false;
                wide = options & 0x01;
            }
            first = false;
            const QByteArray &p = pieces_.at(piece_);
            const qint64 room = (p.size() - at_) / (wide ? 2 : 1);
            const qint64 n = std::min(count, room);
            if (wide) {
                for (qint64 i = 0; i < n; ++i)
                    out->append(QChar(ushort(le16(p, at_ + 2 * i))));
                at_ += int(2 * n);
            } else {
                out->append(QString::fromLatin1(p.constData() + at_, int(n)));
                at_ += int(n);
            }
            count -= n;
            if (count > 0 && at_ < p.size())
                return false; // half a 16-bit character at the record's end
        }
        return true;
    }

private:
    // Moves past a used-up piece (not inside chars(), where a new piece
    // brings an option byte).
    void settle()
    {
        while (piece_ < pieces_.size() && at_ >= pieces_.at(piece_).size()) {
            ++piece_;
            at_ = 0;
        }
    }
    QVector<QByteArray> pieces_;
    int piece_ = 0;
    int at_ = 0;
};

// A BIFF8 string: character count (16 bits, or 8 bits in a sheet name),
// option byte (16-bit characters, rich-text runs, phonetic data), then the
// characters, the runs and the phonetic data, which are left out.
bool unicodeString(Pieces &in, bool shortCount, QString *out)
{
    quint32 count = 0;
    quint8 options = 0;
    quint8 shortValue = 0;
    if (shortCount ? !in.byte(&shortValue) : !in.u16(&count))
        return false;
    if (shortCount)
        count = shortValue;
    if (!in.byte(&options))
        return false;
    quint32 runs = 0, phonetic = 0;
    if ((options & 0x08) && !in.u16(&runs))
        return false;
    if ((options & 0x04) && !in.u32(&phonetic))
        return false;
    return in.chars(count, options & 0x01, out) && in.skip(4 * qint64(runs)) && in.skip(phonetic);
}

QTextCodec *codecOfCodePage(int codePage)
{
    QByteArray name;
    switch (codePage) {
    case 932:
        name = "Shift_JIS";
        break;
    case 936:
        name = "GBK";
        break;
    case 949:
        name = "cp949";
        break;
    case 950:
        name = "Big5";
        break;
    case 10000:
    case 32768:
        name = "Apple Roman";
        break;
    default:
        if (codePage >= 1250 && codePage <= 1258)
            name = "windows-" + QByteArray::number(codePage);
        break;
    }
    QTextCodec *codec = name.isEmpty() ? nullptr : QTextCodec::codecForName(name);
    return codec ? codec : QTextCodec::codecForName("windows-1252");
}

QString errorText(int code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}

QString booleanText(int value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

double doubleOf(quint64 bits)
{
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// An RK number: 30 bits of an integer or the high 30 bits of a double,
// divided by 100 when the lowest bit says so.
double rkValue(quint32 rk)
{
    double v = (rk & 0x02) ? double(qint32(rk) >> 2) : doubleOf(quint64(rk & 0xFFFFFFFCu) << 32);
    return (rk & 0x01) ? v / 100.0 : v;
}

// What the workbook globals say about the sheets' cells.
struct Globals
{
    quint16 version = Biff8;
    bool date1904 = false;
    QTextCodec *codec = nullptr; // 8-bit strings of BIFF5
    QHash<int, QString> formats;
    QVector<int> xfFormats; // number format id of each cell style
    QVector<NumberKind> xfKinds;
    QStringList shared;
    qint64 firstWorksheet = -1;
};

// A string stored with a byte count and 8-bit characters (BIFF5), or as a
// BIFF8 string.
bool cellString(const Globals &g, Pieces &in, QString *out)
{
    if (g.version == Biff8)
        return unicodeString(in, false, out);
    quint32 length = 0;
    if (!in.u16(&length))
        return false;
    QByteArray bytes;
    for (quint32 i = 0; i < length; ++i) {
        quint8 b = 0;
        if (!in.byte(&b))
            return false;
        bytes += char(b);
    }
    *out = g.codec->toUnicode(bytes);
    return true;
}

// The record's data and the CONTINUE records after it.
QVector<QByteArray> withContinues(const Record &r, Records &records)
{
    QVector<QByteArray> pieces{r.data};
    Record more;
    while (records.peek() == RecContinue && records.next(&more))
        pieces << more.data;
    return pieces;
}

QString readGlobals(const QByteArray &stream, const SheetLimits &limits, Globals *g)
{
    Records records(stream, 0);
    Record r;
    if (!records.next(&r) || r.type != RecBof || r.data.size() < 4)
        return damagedReason();
    g->version = quint16(le16(r.data, 0));
    if (g->version != Biff8 && g->version != Biff5)
        return QStringLiteral("the workbook is of an unsupported kind (BIFF version %1)")
            .arg(g->version, 4, 16, QLatin1Char('0'));
    g->codec = codecOfCodePage(1252);
    while (records.next(&r) && r.type != RecEof) {
        switch (r.type) {
        case RecFilePass:
            return QStringLiteral("the workbook is protected by a password");
        case RecCodePage:
            g->codec = codecOfCodePage(int(le16(r.data, 0)));
            break;
        case RecDateMode:
            g->date1904 = le16(r.data, 0) == 1;
            break;
        case RecFormat: {
            Pieces in({r.data.mid(2)});
            QString code;
            bool ok = false;
            if (g->version == Biff8) {
                ok = unicodeString(in, false, &code);
            } else {
                quint8 length = 0;
                QByteArray bytes;
                ok = in.byte(&length);
                for (int i = 0; ok && i < length; ++i) {
                    quint8 b = 0;
                    ok = in.byte(&b);
                    bytes += char(b);
                }
                code = g->codec->toUnicode(bytes);
            }
            if (!ok || r.data.size() < 2)
                return damagedReason();
            g->formats.insert(int(le16(r.data, 0)), code);
            break;
        }
        case RecXf:
            g->xfFormats << int(le16(r.data, 2));
            break;
        case RecSst: {
            Pieces in(withContinues(r, records));
            quint32 total = 0, unique = 0;
            if (!in.u32(&total) || !in.u32(&unique))
                return damagedReason();
            // The count is not trusted: the strings end with the records.
            // Their text counts against the budget as a whole (the cells
            // that refer to them count again, each time).
            qint64 chars = 0;
            while (quint32(g->shared.size()) < unique && !in.atEnd()) {
                QString text;
                if (!unicodeString(in, false, &text))
                    return damagedReason();
                chars += text.size();
                if (chars > limits.maxTextChars)
                    return textReason(limits.maxTextChars, QStringLiteral("the shared strings"));
                g->shared << text;
            }
            break;
        }
        case RecBoundSheet:
            if (r.data.size() < 6)
                return damagedReason();
            if (g->firstWorksheet < 0 && quint8(r.data.at(5)) == SheetTypeWorksheet)
                g->firstWorksheet = le32(r.data, 0);
            break;
        default:
            break;
        }
    }
    if (records.damaged)
        return damagedReason();
    g->xfKinds.reserve(g->xfFormats.size());
    for (const int id : qAsConst(g->xfFormats))
        g->xfKinds << numberFormatKind(id, g->formats.value(id));
    return QString();
}

class SheetCells
{
public:
    SheetCells(const Globals &g, const SheetLimits &limits) : g_(g), grid_(limits) {}

    QString read(const QByteArray &stream);
    SheetRead take() { return grid_.take(); }

private:
    QString number(int xf, double value) const
    {
        const NumberKind kind = xf >= 0 && xf < g_.xfKinds.size() ? g_.xfKinds.at(xf) : NumberKind::Plain;
        return serialDateText(value, g_.date1904, kind);
    }
    bool add(quint32 row, quint32 column, const QString &text, bool withoutResult = false)
    {
        if (!grid_.add(int(row) + 1, int(column) + 1, text, withoutResult)) {
            error_ = grid_.error();
            return false;
        }
        return true;
    }
    // A formula whose text result is still to come in a STRING record.
    bool settlePending()
    {
        if (!pending_)
            return true;
        pending_ = false;
        return add(pendingRow_, pendingColumn_, QString(), true);
    }
    bool cell(const Record &r, Records &records);

    const Globals &g_;
    SheetGrid grid_;
    QString error_;
    bool pending_ = false;
    quint32 pendingRow_ = 0, pendingColumn_ = 0;
};

bool SheetCells::cell(const Record &r, Records &records)
{
    const QByteArray &d = r.data;
    const quint32 row = le16(d, 0);
    const quint32 column = le16(d, 2);
    const int xf = int(le16(d, 4));
    const auto need = [&](int size) {
        if (d.size() >= size)
            return true;
        error_ = sheetDamagedReason();
        return false;
    };
    switch (r.type) {
    case RecNumber:
        return need(14) && add(row, column, number(xf, doubleOf(le64(d, 6))));
    case RecRk:
        return need(10) && add(row, column, number(xf, rkValue(le32(d, 6))));
    case RecMulRk:
        if (!need(6))
            return false;
        for (int i = 0, at = 4; at + 6 <= d.size() - 2; ++i, at += 6) {
            if (!add(row, column + quint32(i), number(int(le16(d, at)), rkValue(le32(d, at + 2)))))
                return false;
        }
        return true;
    case RecBlank:
        return need(6) && add(row, column, QString());
    case RecMulBlank:
        if (!need(6))
            return false;
        for (int i = 0, at = 4; at + 2 <= d.size() - 2; ++i, at += 2) {
            if (!add(row, column + quint32(i), QString()))
                return false;
        }
        return true;
    case RecBoolErr:
        if (!need(8))
            return false;
        return add(row, column, d.at(7) ? errorText(quint8(d.at(6))) : booleanText(quint8(d.at(6))));
    case RecLabelSst: {
        if (!need(10))
            return false;
        const quint32 index = le32(d, 6);
        if (index >= quint32(g_.shared.size())) {
            error_ = QStringLiteral("a cell refers to a missing shared string");
            return false;
        }
        return add(row, column, g_.shared.at(int(index)));
    }
    case RecLabel:
    case RecRString: {
        Pieces in({d.mid(6)});
        QString text;
        if (!need(6) || !cellString(g_, in, &text)) {
            error_ = sheetDamagedReason();
            return false;
        }
        return add(row, column, text);
    }
    case RecFormula: {
        if (!need(20))
            return false;
        // The result: a double, or when its last two bytes are FFFF a kind
        // in byte 0 (0 text in a STRING record, 1 boolean, 2 error, 3 empty
        // text) and the value in byte 2.
        if (le16(d, 12) != 0xFFFF)
            return add(row, column, number(xf, doubleOf(le64(d, 6))));
        const int value = quint8(d.at(8));
        switch (quint8(d.at(6))) {
        case 0:
            pending_ = true;
            pendingRow_ = row;
            pendingColumn_ = column;
            return true;
        case 1:
            return add(row, column, booleanText(value));
        case 2:
            return add(row, column, errorText(value));
        case 3:
            return add(row, column, QString());
        default:
            return add(row, column, QString(), true);
        }
    }
    case RecString: {
        if (!pending_)
            return true; // a STRING without its formula has no cell
        pending_ = false;
        Pieces in(withContinues(r, records));
        QString text;
        if (!cellString(g_, in, &text)) {
            error_ = sheetDamagedReason();
            return false;
        }
        return add(pendingRow_, pendingColumn_, text);
    }
    default:
        return true;
    }
}

QString SheetCells::read(const QByteArray &stream)
{
    Records records(stream, g_.firstWorksheet);
    Record r;
    if (!records.next(&r) || r.type != RecBof || le16(r.data, 2) != BofWorksheet)
        return sheetDamagedReason();
    // Nested BOF ... EOF blocks (a chart placed on the sheet) are not cells
    // of the sheet.
    int depth = 1;
    while (depth > 0 && records.next(&r)) {
        if (r.type == RecBof) {
            ++depth;
            continue;
        }
        if (r.type == RecEof) {
            --depth;
            continue;
        }
        if (depth != 1)
            continue;
        // Between a formula and its STRING record only the records of
        // shared and array formulas may stand.
        const bool keepsPending = r.type == RecString || r.type == RecShrFmla || r.type == RecArray ||
                                  r.type == RecTable || r.type == RecContinue;
        if (!keepsPending && !settlePending())
            return error_;
        if (!cell(r, records))
            return error_;
    }
    if (records.damaged)
        return sheetDamagedReason();
    if (!settlePending())
        return error_;
    return QString();
}

} // namespace

SheetRead readXlsSheet(const QByteArray &file, const SheetLimits &limits)
{
    CompoundFile compound;
    if (!compound.open(file))
        return SheetRead::failure(compound.error());
    bool found = false;
    QByteArray stream = compound.stream(QStringLiteral("Workbook"), &found);
    if (!found)
        stream = compound.stream(QStringLiteral("Book"), &found);
    if (!compound.error().isEmpty())
        return SheetRead::failure(compound.error());
    if (!found)
        return SheetRead::failure(QStringLiteral("the file holds no workbook"));
    if (stream.size() > limits.maxEntryBytes)
        return SheetRead::failure(tooLargeReason(limits.maxEntryBytes));
    return readBiffStream(stream, limits);
}

SheetRead readBiffStream(const QByteArray &stream, const SheetLimits &limits)
{
    Globals globals;
    const QString error = readGlobals(stream, limits, &globals);
    if (!error.isEmpty())
        return SheetRead::failure(error);
    if (globals.firstWorksheet < 0)
        return SheetRead::failure(QStringLiteral("the workbook lists no worksheet"));
    if (globals.firstWorksheet >= stream.size())
        return SheetRead::failure(QStringLiteral("the first worksheet is missing"));

    SheetCells cells(globals, limits);
    const QString sheetError = cells.read(stream);
    if (!sheetError.isEmpty())
        return SheetRead::failure(sheetError);
    return cells.take();
}
