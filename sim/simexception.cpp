/*
 * Reads, writes and applies the fault switches of the simulated BMU. parse turns a text into a
 * SimException and text() writes it back in the same form. sameKind matches a frame's function
 * byte and first register against a switch. SimExceptions::codeFor counts matching requests per
 * rule and returns the code of the first rule that applies.
 */
#include "sim/simexception.h"

#include "link/modbus.h"

#include <QRegularExpression>

namespace {

QString hex(int value, int digits)
{
    // Zero-padded upper-case hex, so hex(16, 4) gives "0010".
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Always returns false so callers can write return fail(...). error may be null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool SimException::parse(const QString &text, SimException *out, QString *error)
{
    // Captures are 1 function, 2 register, 3 decimal N and 4 code. Each hex field may carry a 0x
    // prefix.
    static const QRegularExpression form(QStringLiteral("^(?:(?:0[xX])?([0-9A-Fa-f]{1,2})@)?"
                                                        "(?:0[xX])?([0-9A-Fa-f]{1,4})"
                                                        "(?:#([0-9]{1,9}))?"
                                                        ":(?:0[xX])?([0-9A-Fa-f]{1,2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return fail(error, QStringLiteral("\"%1\" is not [FUNCTION@]REGISTER[#N]:CODE").arg(text));
    SimException e;
    if (!m.captured(1).isEmpty()) {
        e.function = m.captured(1).toInt(nullptr, 16);
        if (e.function != Modbus::ReadHoldingRegisters && e.function != Modbus::WriteMultipleRegisters)
            return fail(error, QStringLiteral("\"%1\": the function is 03 or 10").arg(text));
    }
    e.first = quint16(m.captured(2).toUInt(nullptr, 16));
    if (!m.captured(3).isEmpty()) {
        e.nth = m.captured(3).toInt();
        if (e.nth < 1)
            return fail(error, QStringLiteral("\"%1\": N counts from 1").arg(text));
    }
    const int code = m.captured(4).toInt(nullptr, 16);
    if (code == 0)
        return fail(error, QStringLiteral("\"%1\": exception code 00 does not exist").arg(text));
    e.code = quint8(code);
    *out = e;
    return true;
}

QString SimException::text() const
{
    QString t;
    if (function != 0)
        t += hex(function, 2) + QLatin1Char('@');
    t += hex(first, 4);
    if (nth > 0)
        t += QStringLiteral("#%1").arg(nth);
    return t + QLatin1Char(':') + hex(code, 2);
}

bool SimException::sameKind(const QByteArray &request) const
{
    // address, function, first register (hi lo), ...
    if (request.size() < 4)
        return false;
    const int f = Modbus::byteAt(request, 1);
    // A switch with function 0 matches both reads and writes.
    if (function != 0 ? f != function
                      : f != Modbus::ReadHoldingRegisters && f != Modbus::WriteMultipleRegisters)
        return false;
    // Only the first register is compared; the count is ignored.
    return Modbus::wordAt(request, 2) == first;
}

int SimExceptions::codeFor(const QByteArray &request)
{
    int code = -1;
    for (int i = 0; i < m_rules.size(); ++i) {
        const SimException &rule = m_rules.at(i);
        if (!rule.sameKind(request))
            continue;
        // Every matching rule counts the request, even after an earlier rule chose the code.
        ++m_seen[i];
        // The first rule in list order wins. A rule with N applies only when its count equals N,
        // so later requests are served.
        if (code < 0 && (rule.nth == 0 || m_seen.at(i) == rule.nth))
            code = rule.code;
    }
    return code;
}
