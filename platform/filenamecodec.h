#pragma once

class QTextCodec;

// Linux hands file names and a program's arguments over as bytes, and Qt
// decodes them with the locale's codec, UTF-8 nearly everywhere. A name that
// is not UTF-8 (written under Latin-1 or GBK, a byte 0xFF) would come out
// with U+FFFD in place of its odd bytes and never open again.
//
// This codec reads every valid UTF-8 sequence as UTF-8 and carries each
// other byte b as the lone surrogate U+DC00 + b, which valid text never
// holds, and writes such a surrogate back as the byte b (the scheme Python
// calls "surrogateescape"). So any bytes decode, and encode back to
// themselves: a name taken from the command line or a folder listing opens
// the file it names.
QTextCodec *roundTripUtf8Codec();

// Makes that codec the locale's (QFile::decodeName and encodeName, the
// program's arguments) where the locale's codec is UTF-8. Windows names are
// UTF-16 and stay as they are. Once per program, before the first name is
// decoded.
void installFileNameCodec();
