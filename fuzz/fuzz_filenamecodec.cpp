// Fuzz target: the codec that carries file names and program arguments that
// are not UTF-8 (platform/filenamecodec.h) on arbitrary bytes. Whatever the
// bytes, they must decode and encode back to themselves, decoding them in
// two pieces (a sequence cut between them) must give the same text, and the
// text of valid UTF-8 must be Qt's own.
#include "fuzzcheck.h"
#include "platform/filenamecodec.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <QTextDecoder>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const size_t cut = in.byte();
    const QByteArray bytes = in.rest();
    QTextCodec *codec = roundTripUtf8Codec();

    const QString text = codec->toUnicode(bytes);
    FUZZ_CHECK(codec->fromUnicode(text) == bytes);

    // In two pieces, as a stream decodes; a last ASCII byte ends what the
    // decoder holds back.
    const QByteArray ended = bytes + '!';
    const int at = int(cut % size_t(ended.size() + 1));
    const std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
    QString pieces = decoder->toUnicode(ended.left(at));
    pieces += decoder->toUnicode(ended.mid(at));
    FUZZ_CHECK(pieces == text + QLatin1Char('!'));

    QTextCodec::ConverterState state;
    const QString strict =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        FUZZ_CHECK(strict == text || (bytes.startsWith("\xEF\xBB\xBF") && QChar(0xFEFF) + strict == text));
    return 0;
}
