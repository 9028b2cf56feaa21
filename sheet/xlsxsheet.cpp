/*
 * Reads the first worksheet of an .xlsx package into a SheetGrid of cell texts. readXlsxSheet
 * follows the package relationships to the workbook part and collects its sheet relationship ids
 * in tab order and its date system. It then resolves the workbook's relationships to pick the
 * first sheet that is not a chart or dialog sheet, along with the shared strings and styles parts.
 * The shared strings and style number kinds go into a SheetContext, which readSheetData consults
 * while streaming the sheet's cells. A damaged part or a reached limit returns a failure with its
 * reason instead of a partial result.
 */
#include "sheet/xlsxsheet.h"

#include "sheet/zippackage.h"

#include <QHash>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// "xl/worksheets/../sharedStrings.xml" -> "xl/sharedStrings.xml".
QString normalisedPath(const QString &path)
{
    // A ".." drops the last kept piece, or nothing if none is kept yet. "." and empty pieces
    // vanish, so the result never starts with a slash: "/xl/./a.xml" gives "xl/a.xml".
    QStringList out;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".."))
            out.isEmpty() ? void() : out.removeLast();
        else if (piece != QLatin1String("."))
            out << piece;
    }
    return out.join(QLatin1Char('/'));
}

// The trailing slash is kept so a relative target can be appended directly: "xl/workbook.xml"
// gives "xl/". A path without a slash has an empty folder.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash, lastIndexOf is -1,
// left(0) is empty and mid(0) is the whole name, giving "_rels/name.rels".
QString relsPathOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct Relationship
{
    QString type;
    QString target;
};

// Relationships of a part, by id; targets resolved against the part's folder.
QHash<QString, Relationship> relationshipsOf(const QByteArray &xml, const QString &sourceFolder)
{
    // Only Relationship elements count. A target starting with '/' is taken from the package root
    // and any other from sourceFolder. A repeated Id replaces the earlier one. Parse errors are
    // not reported: whatever was read before the break is returned.
    QHash<QString, Relationship> rels;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = r.attributes();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target = a.value(QLatin1String("Target")).toString();
        rels.insert(a.value(QLatin1String("Id")).toString(),
                    {a.value(QLatin1String("Type")).toString(),
                     normalisedPath(target.startsWith(QLatin1Char('/')) ? target : sourceFolder + target)});
    }
    return rels;
}

// The type is matched by its ending, so any namespace URI before it is accepted. QHash order is
// unspecified, so if several relationships end alike, which target comes back is not fixed.
// Returns an empty string when none matches.
QString targetOfType(const QHash<QString, Relationship> &rels, const QString &typeEnd)
{
    for (const Relationship &rel : rels) {
        if (rel.type.endsWith(typeEnd))
            return rel.target;
    }
    return QString();
}

// Characters XML cannot carry (control characters, a lone carriage return)
// are written as _xHHHH_ with their UTF-16 code in hex; a literal "_x" that
// would look like such a code is written with its underscore as _x005F_.
QString unescapedText(const QString &text)
{
    // Most texts hold no escape and are returned unchanged.
    if (!text.contains(QLatin1String("_x")))
        return text;
    const auto isHex = [](QChar c) {
        const ushort u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    };
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // An escape needs all seven characters "_xHHHH_" in range. For "a_x000D_b", at i=1 the hex
        // "000D" becomes one character, i moves to 7, and the loop resumes at 'b'.
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_') && isHex(text.at(i + 2)) && isHex(text.at(i + 3)) &&
            isHex(text.at(i + 4)) && isHex(text.at(i + 5))) {
            out += QChar(text.midRef(i + 2, 4).toUShort(nullptr, 16));
            i += 6;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// Where an XML part broke: the part, the entry being read, the character.
QString damagedPart(const QString &part, const QXmlStreamReader &r, const QString &entry = QString())
{
    return QStringLiteral("%1 is damaged%2 at character %3 (%4)")
        .arg(part, entry.isEmpty() ? QString() : QStringLiteral(" in ") + entry)
        .arg(r.characterOffset())
        .arg(r.errorString());
}

// The text of a string item (<si> or <is>): its <t> elements, rich-text
// runs included, phonetic readings (<rPh>) left out. The reader stands on
// the item's start element and ends on its end element.
QString stringItemText(QXmlStreamReader &r)
{
    // depth counts open elements, starting at 1 for the item itself. phonetic counts enclosing rPh
    // elements, so their <t> text is skipped.
    QString text;
    int phonetic = 0;
    int depth = 1;
    while (depth > 0 && !r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (r.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (r.name() == QLatin1String("t") && phonetic == 0) {
                text += unescapedText(r.readElementText(QXmlStreamReader::IncludeChildElements));
                // readElementText has already consumed the </t>, so the depth added for <t> is
                // taken back here; no end element will arrive for it.
                --depth;
            }
        } else if (r.isEndElement()) {
            --depth;
            if (r.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    return text;
}

// The shared string table. A part that is not well-formed XML is refused
// with the place it breaks: taking the strings read up to there would give
// the cells after it wrong or empty texts without a word. Its text counts
// against the text budget as a whole.
QString sharedStrings(QIODevice *xml, const QString &part, const SheetLimits &limits, QStringList *strings)
{
    // chars totals every item read so far, so the budget limits the whole table rather than each
    // string.
    QXmlStreamReader r(xml);
    qint64 chars = 0;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QLatin1String("si"))
            continue;
        const QString text = stringItemText(r);
        // Leaving the loop on an error lets the check below report the item that broke.
        if (r.hasError())
            break;
        chars += text.size();
        if (chars > limits.maxTextChars)
            return QStringLiteral("%1: %2").arg(
                part, textReason(limits.maxTextChars, QStringLiteral("the shared strings")));
        *strings << text;
    }
    if (r.hasError()) {
        // The item number is one past the strings read, which is the item being read when the
        // parse failed. The partial table is cleared so no caller uses it.
        const QString entry = QStringLiteral("shared string %1").arg(strings->size() + 1);
        strings->clear();
        return damagedPart(part, r, entry);
    }
    return QString();
}

// The number kind of every cell style (index = the cell's s attribute). A
// damaged part is refused: it would show dates as plain numbers.
QString styleKinds(const QByteArray &xml, const QString &part, QVector<NumberKind> *kinds)
{
    // codes holds the custom formats by id. formatIds keeps one entry per xf, in order, but only
    // inside cellXfs, because xf elements elsewhere are not cell styles. A built-in id without a
    // numFmt gets an empty code.
    QHash<int, QString> codes;
    QVector<int> formatIds;
    QXmlStreamReader r(xml);
    bool inCellXfs = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QXmlStreamAttributes a = r.attributes();
            if (r.name() == QLatin1String("numFmt"))
                codes.insert(a.value(QLatin1String("numFmtId")).toInt(),
                             a.value(QLatin1String("formatCode")).toString());
            else if (r.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && r.name() == QLatin1String("xf"))
                formatIds << a.value(QLatin1String("numFmtId")).toInt();
        } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (r.hasError())
        return damagedPart(part, r);
    kinds->reserve(formatIds.size());
    for (int id : formatIds)
        *kinds << numberFormatKind(id, codes.value(id));
    return QString();
}

// "BC12" -> column 55, row 12; either part may be missing (0).
void splitReference(QStringRef ref, int *row, int *column)
{
    // Letters count base 26 with A=1: "BC" gives 2*26+3 = 55. Lower case is accepted. Both values
    // are capped at 2^30 so a huge reference cannot overflow int. Anything from the first
    // character that is neither a letter nor a digit is ignored.
    qint64 c = 0;
    qint64 rr = 0;
    int i = 0;
    for (; i < ref.size(); ++i) {
        const ushort u = ref.at(i).toUpper().unicode();
        if (u < 'A' || u > 'Z')
            break;
        c = std::min<qint64>(c * 26 + (u - 'A' + 1), 1 << 30);
    }
    for (; i < ref.size(); ++i) {
        const ushort u = ref.at(i).unicode();
        if (u < '0' || u > '9')
            break;
        rr = std::min<qint64>(rr * 10 + (u - '0'), 1 << 30);
    }
    *column = int(c);
    *row = int(rr);
}

struct SheetContext
{
    // Indexed by the value of a cell with t="s".
    QStringList shared;
    // Indexed by a cell's s attribute.
    QVector<NumberKind> styles;
    bool date1904 = false;
};

// row and column carry over between elements, so a row or cell without an r attribute takes the
// next position after the previous one.
SheetRead readSheetData(QIODevice *xml, const SheetContext &ctx, const SheetLimits &limits)
{
    SheetGrid grid(limits);
    QXmlStreamReader r(xml);
    int row = 0;
    int column = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("row")) {
            int refRow = 0, unused = 0;
            splitReference(r.attributes().value(QLatin1String("r")), &refRow, &unused);
            // A row after row 7 with no r becomes row 8. column restarts at 0 so the first cell
            // without r in it lands in column 1.
            row = refRow > 0 ? refRow : row + 1;
            column = 0;
            if (row > limits.maxRows)
                return SheetRead::failure(tooManyRowsReason(limits.maxRows));
            continue;
        }
        if (r.name() != QLatin1String("c"))
            continue;
        const QXmlStreamAttributes a = r.attributes();
        int refRow = 0, refColumn = 0;
        splitReference(a.value(QLatin1String("r")), &refRow, &refColumn);
        // A cell reference also moves the current row, even when it disagrees with its row
        // element.
        if (refRow > 0)
            row = refRow;
        column = refColumn > 0 ? refColumn : column + 1;
        const QStringRef type = a.value(QLatin1String("t"));
        // A missing s reads as style 0.
        const int style = a.value(QLatin1String("s")).toInt();

        QString value;
        QString inlineText;
        bool hasInline = false;
        bool hasFormula = false;
        bool hasValue = false;
        // Reads the cell's children up to its </c>. Both readElementText and stringItemText
        // consume their own end elements, so the only end element that stops the loop is the
        // cell's.
        while (!r.atEnd()) {
            r.readNext();
            if (r.isEndElement() && r.name() == QLatin1String("c"))
                break;
            if (!r.isStartElement())
                continue;
            if (r.name() == QLatin1String("v")) {
                value = r.readElementText();
                hasValue = true;
            } else if (r.name() == QLatin1String("is")) {
                inlineText = stringItemText(r);
                hasInline = true;
            } else if (r.name() == QLatin1String("f")) {
                hasFormula = true;
            }
        }
        // A formula without a stored result: no <v>, or an empty one where
        // the result would be a number, a boolean or an error (writers that
        // do not calculate leave <v></v>; only a text result may be empty).
        if (hasFormula && (!hasValue || (value.isEmpty() && type != QLatin1String("str")))) {
            // The trailing true records the cell as a formula without a result, not as an empty
            // text.
            if (!grid.add(row, column, QString(), true))
                return SheetRead::failure(grid.error());
            continue;
        }

        QString text;
        if (type == QLatin1String("inlineStr")) {
            // An inline string cell that has no <is> falls back to its <v> text.
            text = hasInline ? inlineText : value;
        } else if (type == QLatin1String("s")) {
            // An empty value still adds the cell, with empty text.
            if (!value.isEmpty()) {
                bool ok = false;
                const int index = value.trimmed().toInt(&ok);
                // An index outside the table fails the whole read, so a cell never shows a wrong
                // or empty text in silence.
                if (!ok || index < 0 || index >= ctx.shared.size())
                    return SheetRead::failure(QStringLiteral("a cell refers to a missing shared string"));
                text = ctx.shared.at(index);
            }
        } else if (type == QLatin1String("b")) {
            if (!value.isEmpty())
                text =
                    value.trimmed() == QLatin1String("0") ? QStringLiteral("FALSE") : QStringLiteral("TRUE");
        } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
            text = value;
        } else if (!value.isEmpty()) {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            // A style index outside the style table, including any when there is no styles part,
            // formats as a plain number.
            const NumberKind kind =
                style >= 0 && style < ctx.styles.size() ? ctx.styles.at(style) : NumberKind::Plain;
            // A value that does not parse as a number is kept as written.
            text = ok ? serialDateText(number, ctx.date1904, kind) : value;
        }
        if (!grid.add(row, column, text))
            return SheetRead::failure(grid.error());
    }
    // Cells already added are discarded when the worksheet XML breaks.
    if (r.hasError())
        return SheetRead::failure(QStringLiteral("the worksheet is damaged (%1)").arg(r.errorString()));
    return grid.take();
}

} // namespace

SheetRead readXlsxSheet(QIODevice *device, const SheetLimits &limits)
{
    ZipPackage package(device, limits);
    if (!package.open())
        return SheetRead::failure(QStringLiteral("the archive is damaged or not a workbook"));

    // The workbook part, as the package relationships name it.
    QString workbookPath = QStringLiteral("xl/workbook.xml");
    const ZipPackage::Part root = package.read(QStringLiteral("_rels/.rels"));
    if (!root.error.isEmpty())
        return SheetRead::failure(root.error);
    const QString named =
        targetOfType(relationshipsOf(root.bytes, QString()), QStringLiteral("/officeDocument"));
    if (!named.isEmpty())
        workbookPath = named;
    const ZipPackage::Part workbook = package.read(workbookPath);
    if (!workbook.error.isEmpty())
        return SheetRead::failure(workbook.error);
    // An absent workbook part is not an error of read; found tells it apart.
    if (!workbook.found)
        return SheetRead::failure(QStringLiteral("the archive holds no workbook"));

    // The sheets in tab order and the date system.
    SheetContext ctx;
    QStringList sheetIds;
    QXmlStreamReader w(workbook.bytes);
    while (!w.atEnd()) {
        if (w.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (w.name() == QLatin1String("workbookPr")) {
            const QStringRef v = w.attributes().value(QLatin1String("date1904"));
            ctx.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (w.name() == QLatin1String("sheet")) {
            for (const QXmlStreamAttribute &a : w.attributes()) {
                // The sheet's relationship id is recognised as any namespaced attribute named
                // "id", whatever the prefix is.
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                    sheetIds << a.value().toString();
            }
        }
    }
    if (sheetIds.isEmpty())
        return SheetRead::failure(QStringLiteral("the workbook lists no worksheet"));

    const ZipPackage::Part rels = package.read(relsPathOf(workbookPath));
    if (!rels.error.isEmpty())
        return SheetRead::failure(rels.error);
    const QHash<QString, Relationship> links = relationshipsOf(rels.bytes, folderOf(workbookPath));
    // The first worksheet: a chart sheet before it is passed over (a sheet
    // whose relationship gives no type is taken as a worksheet).
    QString sheetPath;
    // An id with no matching relationship yields an empty type and target. That sheet is taken,
    // leaves sheetPath empty, and ends in the "missing" failure.
    for (const QString &id : qAsConst(sheetIds)) {
        const Relationship rel = links.value(id);
        if (!rel.type.endsWith(QLatin1String("/chartsheet")) &&
            !rel.type.endsWith(QLatin1String("/dialogsheet"))) {
            sheetPath = rel.target;
            break;
        }
    }
    if (sheetPath.isEmpty())
        return SheetRead::failure(QStringLiteral("the first worksheet is missing"));

    const QString stringsPath = targetOfType(links, QStringLiteral("/sharedStrings"));
    // A workbook without shared strings is accepted; a t="s" cell then fails as missing a shared
    // string.
    if (!stringsPath.isEmpty()) {
        bool found = false;
        const QString error = package.stream(stringsPath, &found, [&](QIODevice *device) {
            return sharedStrings(device, stringsPath, limits, &ctx.shared);
        });
        if (!error.isEmpty())
            return SheetRead::failure(error);
    }
    const QString stylesPath = targetOfType(links, QStringLiteral("/styles"));
    if (!stylesPath.isEmpty()) {
        const ZipPackage::Part styles = package.read(stylesPath);
        if (!styles.error.isEmpty())
            return SheetRead::failure(styles.error);
        // A styles part that is named but absent leaves the table empty, so every number formats
        // as Plain.
        const QString damage = styles.found ? styleKinds(styles.bytes, stylesPath, &ctx.styles) : QString();
        if (!damage.isEmpty())
            return SheetRead::failure(damage);
    }

    SheetRead result;
    bool found = false;
    // The lambda returns the sheet's own error, so a package error and a sheet error arrive
    // through the same string.
    const QString error = package.stream(sheetPath, &found, [&](QIODevice *device) {
        result = readSheetData(device, ctx, limits);
        return result.error;
    });
    if (!error.isEmpty())
        return SheetRead::failure(error);
    if (!found)
        return SheetRead::failure(QStringLiteral("the first worksheet is missing"));
    return result;
}
