#pragma once

#include <QByteArray>
#include <QString>

// Hex command text: byte pairs separated by blanks, e.g. "01 03 00 00 00 66
// C5 E0", as the trace shows frames and the tests quote them. Requests are
// built as bytes (link/request.h), never from text.

// Every character that is not a hex digit is ignored; digits are paired from
// the end of the text, so an odd leftover digit becomes a byte of its own at
// the front ("0001" -> 00 01, "123" -> 01 23).
QByteArray hexTextToBytes(const QString &text);

// True when the last two bytes are the CRC (low byte first) of the bytes
// before them. Two bytes or fewer are never valid.
bool replyCrcValid(const QByteArray &frame);

// Upper-case hex of a frame without separators ("01100100000381F4").
QString frameHex(const QByteArray &frame);
