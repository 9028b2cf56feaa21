#include "update/serverlist.h"

#include "platform/platformrules.h"

#include <QSet>
#include <QTextStream>

namespace {

// Characters that change what a name looks like without being seen: C0 and
// C1 controls, and the formatting characters (bidirectional overrides, zero
// width joiners, soft hyphens).
bool isHidden(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control ||
           c.category() == QChar::Other_Format;
}

constexpr int ShownNameLength = 60;

QString skipText(ListedName verdict, const QString &name)
{
    const QString shown = printableName(name);
    switch (verdict) {
    case ListedName::NotPlain:
        return QStringLiteral("Skipped a file name of the server list that is not a plain file name: %1")
            .arg(shown);
    case ListedName::TooLong:
        return QStringLiteral("Skipped a file name of the server list that is too long (%1 characters): %2")
            .arg(name.size())
            .arg(shown);
    case ListedName::NotAnUpdateFile:
        return QStringLiteral(
                   "Skipped a file name of the server list that is no firmware or parameter table name: %1")
            .arg(shown);
    case ListedName::Usable:
        break;
    }
    return QString();
}

} // namespace

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || isHidden(c))
            return false;
    }
    return isPortableFileName(name);
}

ListedName judgeListedName(const QString &name)
{
    if (!isPlainFileName(name))
        return ListedName::NotPlain;
    if (name.size() > MaxListedNameLength)
        return ListedName::TooLong;
    if (!isUpdateFileName(name))
        return ListedName::NotAnUpdateFile;
    return ListedName::Usable;
}

QString printableName(const QString &name)
{
    QString text;
    int shown = 0;
    for (QChar c : name) {
        if (shown == ShownNameLength) {
            text += QChar(0x2026); // an ellipsis: the rest is left out
            break;
        }
        if (c.unicode() <= 0xFF && isHidden(c))
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (isHidden(c))
            text += QStringLiteral("\\u") +
                    QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            text += c;
        ++shown;
    }
    return text;
}

ServerList missingServerFiles(const QByteArray &listFile, const QStringList &localNames)
{
    ServerList result;
    QSet<QString> local;
    for (const QString &name : localNames) {
        if (hasBinSuffix(name))
            local.insert(name);
    }

    QSet<QString> seen;
    QTextStream stream(listFile);
    stream.setCodec("UTF-8");
    QString line;
    while (stream.readLineInto(&line)) {
        const QString name = line.simplified();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        const ListedName verdict = judgeListedName(name);
        if (verdict != ListedName::Usable) {
            if (++result.skippedCount <= MaxSkippedLines)
                result.skipped.append(
                    UpdateMessage::append(skipText(verdict, name), UpdateMessage::Colour::Red));
            continue;
        }
        if (local.contains(name))
            continue;
        if (result.missing.size() < MaxFilesPerDownload)
            result.missing.append(name);
        else
            ++result.leftForLater;
    }
    if (result.skippedCount > MaxSkippedLines) {
        result.skipped.append(
            UpdateMessage::append(QStringLiteral("Skipped %1 more file names of the server list.")
                                      .arg(result.skippedCount - MaxSkippedLines),
                                  UpdateMessage::Colour::Red));
    }
    if (result.leftForLater > 0) {
        result.skipped.append(UpdateMessage::append(
            QStringLiteral("The server list names more files than one download fetches: the first %1 are "
                           "fetched now, %2 more at the next download.")
                .arg(MaxFilesPerDownload)
                .arg(result.leftForLater),
            UpdateMessage::Colour::Red));
    }

    if (result.missing.isEmpty()) {
        result.messages.append(
            UpdateMessage::setText(QStringLiteral("The local Firmware have been latest.")));
        UpdateMessage hint = UpdateMessage::append(QStringLiteral(
            "Please connect the WiFi of battery system and refresh the system info. Then choose "
            "'BMU' or 'BMS' to update the Firmware. "));
        hint.boxStyle = UpdateMessage::Colour::Green;
        result.messages.append(hint);
    }
    return result;
}
