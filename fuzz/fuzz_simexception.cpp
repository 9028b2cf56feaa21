// The simulated BMU's exception switch as bmu-sim's --exception reads it:
// any text, then any request frame held against the switches read.
//
// Input: the switch texts, one a line (UTF-8), then a NUL byte and a request
// frame. A text that reads must write back to a text that reads the same; a
// request refused gets the code of a switch of its kind, and one of no
// switch's kind is never refused.

#include "fuzzcheck.h"
#include "sim/simexception.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int nul = bytes.indexOf('\0');
    const QByteArray texts = nul < 0 ? bytes : bytes.left(nul);
    const QByteArray request = nul < 0 ? QByteArray() : bytes.mid(nul + 1);

    QVector<SimException> rules;
    for (const QString &text : QString::fromUtf8(texts).split(QLatin1Char('\n'))) {
        SimException e;
        QString error;
        const bool ok = SimException::parse(text, &e, &error);
        FUZZ_CHECK(ok == error.isEmpty());
        if (!ok)
            continue;
        FUZZ_CHECK(e.code != 0 && e.nth >= 0);
        FUZZ_CHECK(e.function == 0 || e.function == 0x03 || e.function == 0x10);
        SimException again;
        FUZZ_CHECK(SimException::parse(e.text(), &again));
        FUZZ_CHECK(again.text() == e.text() && again.first == e.first && again.nth == e.nth &&
                   again.code == e.code && again.function == e.function);
        rules.append(e);
    }

    SimExceptions switches(rules);
    bool ofAnyKind = false;
    for (const SimException &e : qAsConst(rules))
        ofAnyKind = ofAnyKind || e.sameKind(request);
    // Asked twice: a switch on the n-th request may fire on either, never
    // for a request of no switch's kind.
    for (int i = 0; i < 2; ++i) {
        const int code = switches.codeFor(request);
        FUZZ_CHECK(code == -1 || ofAnyKind);
        FUZZ_CHECK(code >= -1 && code <= 0xFF && code != 0);
    }
    return 0;
}
