/*
 * Turns bytes into UTF-16 and back so that any byte sequence survives the round trip, and makes
 * that the locale's codec where the locale is UTF-8. convertToUnicode reads well-formed UTF-8 and
 * escapes every other byte, and convertFromUnicode writes each escape back as its byte. Both keep
 * a sequence cut between two pieces in the ConverterState, so text fed in pieces converts as it
 * would whole. roundTripUtf8Codec builds the single instance on its first call, and
 * installFileNameCodec hands it to Qt.
 */
#include "platform/filenamecodec.h"

#include "platform/platformrules.h"

#include <QTextCodec>

namespace {

// Only bytes 0x80..0xFF are ever escaped, since a byte below 0x80 is always ASCII, so escapes fall
// in U+DC80..U+DCFF, the range convertFromUnicode turns back into bytes.
constexpr ushort EscapeBase = 0xDC00;

class RoundTripUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (round trip of any byte)"); }
    // No IANA number: it is only ever asked for as the locale's codec.
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override;
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override;
};

QString RoundTripUtf8Codec::convertToUnicode(const char *in, int length, ConverterState *state) const
{
    // A sequence cut at the end of the last piece comes first.
    QByteArray held;
    // At most three bytes are ever carried: a cut sequence is a lead byte and fewer followers than
    // it needs, at most 0xF0-form lead plus two followers.
    if (state && state->remainingChars > 0) {
        for (int i = 0; i < state->remainingChars && i < 3; ++i)
            held += char(state->state_data[i]);
        state->remainingChars = 0;
    }
    // Example: pieces "\xC3" and "\xA9". The first call stores 0xC3 with remainingChars 1 and
    // outputs nothing for it, and the second decodes C3 A9 as U+00E9.
    const QByteArray bytes = held + QByteArray::fromRawData(in, length);
    const auto *s = reinterpret_cast<const uchar *>(bytes.constData());
    const int n = bytes.size();
    QString out;
    out.reserve(n);
    const auto escape = [&](uchar b) {
        out += QChar(ushort(EscapeBase + b));
        if (state)
            ++state->invalidChars;
    };
    int i = 0;
    while (i < n) {
        const uchar b = s[i];
        if (b < 0x80) {
            out += QChar(b);
            ++i;
            continue;
        }
        int follow = 0;
        uint code = 0;
        uint least = 0;
        // A lead of 0xC0..0xDF takes one follower, 0xE0..0xEF two and 0xF0..0xF7 three; least is
        // the smallest code that form may carry, so an overlong form such as C0 80 is refused.
        // Stray followers 0x80..0xBF and bytes 0xF8..0xFF fall to the else branch.
        if ((b & 0xE0) == 0xC0) {
            follow = 1, code = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            follow = 2, code = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            follow = 3, code = b & 0x07, least = 0x10000;
        } else {
            escape(b);
            ++i;
            continue;
        }
        int j = 1;
        // Stops at the first byte that is no follower or at the end of the data; j - 1 followers
        // have then been taken.
        while (j <= follow && i + j < n && (s[i + j] & 0xC0) == 0x80) {
            code = code << 6 | (s[i + j] & 0x3F);
            ++j;
        }
        // Without a state, in a call of one piece only, a sequence cut at the end is escaped byte
        // by byte instead.
        if (j <= follow && i + j == n && state) {
            // Cut by the end of this piece: the next piece completes it.
            state->remainingChars = n - i;
            for (int k = 0; k < n - i; ++k)
                state->state_data[k] = s[i + k];
            break;
        }
        // Cut short, longer than needed, a surrogate or past U+10FFFF: the
        // first byte is escaped and the rest is read again.
        if (j <= follow || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            escape(b);
            ++i;
            continue;
        }
        // Above U+FFFF a UTF-16 pair is written, e.g. U+1F600 as D83D DE00.
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(ushort(code));
        }
        i += follow + 1;
    }
    return out;
}

QByteArray RoundTripUtf8Codec::convertFromUnicode(const QChar *in, int length, ConverterState *state) const
{
    QByteArray out;
    out.reserve(length * 3);
    // An invalid unit, a surrogate that is neither paired nor an escape, becomes '\0' under
    // ConvertInvalidToNull and '?' otherwise.
    const char replacement = state && (state->flags & ConvertInvalidToNull) ? '\0' : '?';
    const auto invalid = [&] {
        out += replacement;
        if (state)
            ++state->invalidChars;
    };
    // Writes code as UTF-8 in one to four bytes, chosen by the thresholds 0x80, 0x800 and 0x10000.
    const auto put = [&](uint code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | code >> 18);
            out += char(0x80 | (code >> 12 & 0x3F));
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    };
    // A high surrogate that ended the last piece.
    ushort high = 0;
    if (state && state->remainingChars > 0) {
        high = ushort(state->state_data[0]);
        state->remainingChars = 0;
    }
    for (int i = 0; i < length; ++i) {
        const ushort u = in[i].unicode();
        // A waiting high surrogate not followed by a low one costs one replacement byte; the
        // current unit is then handled on its own.
        if (high) {
            if (QChar::isLowSurrogate(u)) {
                put(QChar::surrogateToUcs4(high, u));
                high = 0;
                continue;
            }
            invalid();
            high = 0;
        }
        if (QChar::isHighSurrogate(u)) {
            // A high surrogate waits for the next unit of this piece; as the last unit it is
            // carried in the state, or is invalid when there is none.
            if (i + 1 < length) {
                high = u;
            } else if (state) {
                state->remainingChars = 1;
                state->state_data[0] = u;
            } else {
                invalid();
            }
        } else if (u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF) {
            // Example: U+DCFF goes out as the byte 0xFF. Low surrogates outside U+DC80..U+DCFF
            // reach the next branch and are invalid.
            out += char(u - EscapeBase);
        } else if (QChar::isLowSurrogate(u)) {
            invalid();
        } else {
            put(u);
        }
    }
    if (high)
        invalid();
    return out;
}

} // namespace

QTextCodec *roundTripUtf8Codec()
{
    // A codec registers itself with Qt, which deletes it at the end.
    static QTextCodec *codec = new RoundTripUtf8Codec;
    return codec;
}

void installFileNameCodec()
{
    if (hostSystem() == HostSystem::Windows)
        return;
    // After installation the locale's codec reports -106, not 106, so a second call leaves it as
    // it is.
    QTextCodec *locale = QTextCodec::codecForLocale();
    if (locale && locale->mibEnum() == 106) // UTF-8
        QTextCodec::setCodecForLocale(roundTripUtf8Codec());
}
