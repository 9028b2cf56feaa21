#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One instruction for a message box of the update page (the update tab's box,
// or the overview's status box for version notices). The update rules produce
// these; the window copies them onto its text boxes and the command line
// prints them.
struct UpdateMessage
{
    enum class Action
    {
        Append,          // add a line
        SetText,         // replace the whole text with this line
        ReplaceLastLine, // remove the last line, then add this one
        SetColour,       // change the colour of the text that follows; no text
    };
    enum class Colour
    {
        Unchanged,
        Red,
        Green,
        Blue
    };

    Action action = Action::Append;
    QString text;
    Colour textColour = Colour::Unchanged; // colour of this line and the ones after it
    Colour boxStyle = Colour::Unchanged;   // "color:...;" style of the whole box, set afterwards

    static UpdateMessage append(const QString &text, Colour colour = Colour::Unchanged)
    {
        return {Action::Append, text, colour, Colour::Unchanged};
    }
    static UpdateMessage setText(const QString &text, Colour boxStyle = Colour::Unchanged)
    {
        return {Action::SetText, text, Colour::Unchanged, boxStyle};
    }
    static UpdateMessage replaceLastLine(const QString &text, Colour colour = Colour::Unchanged)
    {
        return {Action::ReplaceLastLine, text, colour, Colour::Unchanged};
    }
    static UpdateMessage setColour(Colour colour)
    {
        return {Action::SetColour, QString(), colour, Colour::Unchanged};
    }

    bool operator==(const UpdateMessage &o) const
    {
        return action == o.action && text == o.text && textColour == o.textColour && boxStyle == o.boxStyle;
    }
};

using UpdateMessages = QList<UpdateMessage>;

// The style sheet text of a colour ("color:red;"), empty for Unchanged.
QString styleSheetOf(UpdateMessage::Colour colour);

// Applies a message to the lines of a plain text box, as the window's box
// shows them (colours aside).
void applyToLines(QStringList &lines, const UpdateMessage &message);

#include <QMetaType>
Q_DECLARE_METATYPE(UpdateMessage)
