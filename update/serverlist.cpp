#include "update/serverlist.h"

#include "platform/platformrules.h"
#include "update/updatefiles.h"

#include <QTextStream>

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
}

// A name as it can be shown on one line: control characters as \xNN.
QString printable(const QString &name)
{
    QString text;
    for (QChar c : name) {
        if (isControl(c))
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

} // namespace

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || isControl(c))
            return false;
    }
    return isPortableFileName(name);
}

ServerList missingServerFiles(const QByteArray &listFile, const QStringList &localNames)
{
    ServerList result;
    QStringList local;
    for (const QString &name : localNames) {
        if (hasBinSuffix(name))
            local.append(name);
    }

    QTextStream stream(listFile);
    stream.setCodec("UTF-8");
    QString line;
    while (stream.readLineInto(&line)) {
        const QString name = line.simplified();
        if (name.isEmpty())
            continue;
        if (!isPlainFileName(name)) {
            result.skipped.append(UpdateMessage::append(
                QStringLiteral("Skipped a file name of the server list that is not a plain file name: %1")
                    .arg(printable(name)),
                UpdateMessage::Colour::Red));
            continue;
        }
        if (!local.contains(name))
            result.missing.append(name);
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
