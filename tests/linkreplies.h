#pragma once

// Replies of the BMU shared by the link tests. Their CRCs come from an
// independent bitwise implementation (see tst_crc.cpp), never from the code
// under test.

#include <QByteArray>

namespace LinkReplies {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A read reply of one register (0x8801, "ready").
inline constexpr char ReadyReply[] = "0103028801 1F84";
// A read reply of one register (0x1234).
inline constexpr char OtherReply[] = "0103021234 B533";
// The echo of the mode write.
inline constexpr char ModeEcho[] = "011001000003 81F4";
// An exception reply to a read (illegal data address).
inline constexpr char ExceptionReply[] = "018302 C0F1";

} // namespace LinkReplies
