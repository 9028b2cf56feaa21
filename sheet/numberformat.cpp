/*
 * Classifies a spreadsheet number format as Date, TimeOnly or Plain. numberFormatKind looks up the
 * built-in id when no code is given and otherwise scans the code. formatLetters keeps only the
 * letters that matter, and codeKind decides the kind from those letters.
 */
#include "sheet/numberformat.h"

namespace {

// Text outside quotes, backslash escapes, fill and padding characters and
// [..] sections (colours, conditions, locales); an elapsed-time section
// such as [h] or [mm] stays, as it makes the format a time.
QString formatLetters(const QString &code)
{
    QString letters;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            const int end = code.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed quote swallows the rest of the code.
            i = end < 0 ? code.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // Skips the character that follows the escape, fill or padding mark.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const int end = code.indexOf(QLatin1Char(']'), i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // Kept only when the section is one repeated letter from h, m or s: "[h]:mm" yields
            // "h:mm".
            if (!inside.isEmpty() && inside.count(inside.at(0)) == inside.size() &&
                QStringLiteral("hms").contains(inside.at(0)))
                letters += inside;
            i = end < 0 ? code.size() : end;
        } else {
            letters += c.toLower();
        }
    }
    return letters;
}

NumberKind codeKind(const QString &code)
{
    const QString letters = formatLetters(code);
    const bool time = letters.contains(QLatin1Char('h')) || letters.contains(QLatin1Char('s'));
    // m stands for minutes when h or s is present and for months otherwise: "mm:ss" is TimeOnly
    // and "yyyy-mm" is Date; date letters win, so "dd hh:mm" is Date.
    const bool date = letters.contains(QLatin1Char('y')) || letters.contains(QLatin1Char('d')) ||
                      (letters.contains(QLatin1Char('m')) && !time);
    if (date)
        return NumberKind::Date;
    return time ? NumberKind::TimeOnly : NumberKind::Plain;
}

NumberKind builtInKind(int id)
{
    // These built-in ids are classed as dates, the next list as times; any other id is Plain.
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) ||
        id == 57 || id == 58)
        return NumberKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56)
        return NumberKind::TimeOnly;
    return NumberKind::Plain;
}

} // namespace

NumberKind numberFormatKind(int id, const QString &code)
{
    // A non-empty code decides on its own, and the id is then ignored.
    return code.isEmpty() ? builtInKind(id) : codeKind(code);
}
