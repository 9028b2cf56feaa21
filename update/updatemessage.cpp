/*
 * Turns update messages into what a plain text box shows. styleSheetOf maps a colour to its style
 * text, and applyToLines replays one message's action on a list of lines, leaving colours out.
 */
#include "update/updatemessage.h"

QString styleSheetOf(UpdateMessage::Colour colour)
{
    switch (colour) {
    case UpdateMessage::Colour::Red:
        return QStringLiteral("color:red;");
    case UpdateMessage::Colour::Green:
        return QStringLiteral("color:green;");
    case UpdateMessage::Colour::Blue:
        return QStringLiteral("color:blue;");
    case UpdateMessage::Colour::Unchanged:
        break;
    }
    return QString();
}

void applyToLines(QStringList &lines, const UpdateMessage &message)
{
    switch (message.action) {
    case UpdateMessage::Action::Append:
        lines.append(message.text);
        break;
    case UpdateMessage::Action::SetText:
        lines.clear();
        // An empty SetText leaves the box with no lines at all, rather than with one blank line.
        if (!message.text.isEmpty())
            lines.append(message.text);
        break;
    case UpdateMessage::Action::ReplaceLastLine:
        if (!lines.isEmpty())
            lines.removeLast();
        lines.append(message.text);
        break;
    // A colour change alters no lines, since a plain list of lines holds no colours.
    case UpdateMessage::Action::SetColour:
        break;
    }
}
