#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A fault switch of the simulated BMU: requests of one kind (a function and
// the register they start at) are refused with an exception reply instead of
// being served; the device never sees them, so a refused write stores nothing.
// Written as bmu-sim's --exception takes it, hexadecimal but for N:
//
//   [FUNCTION@]REGISTER[#N]:CODE
//
//   0500:04          every request starting at 0x0500 -> exception 04
//   03@0x0010:02     every read of 0x0010 (a write there is served)
//   10@05F7#2:04     only the second write to 0x05F7 (the second packet of
//                    a BMU firmware transfer)
struct SimException
{
    int function = 0; // 0x03 or 0x10; 0 for either
    quint16 first = 0;
    int nth = 0; // 0: every request of the kind; n: only the n-th, from 1
    quint8 code = 0x04;

    // False, with the reason in *error, for a text that is no such switch.
    static bool parse(const QString &text, SimException *out, QString *error = nullptr);
    // The switch written back in the form parse() takes.
    QString text() const;

    // True when request (a whole frame) is of the switch's kind.
    bool sameKind(const QByteArray &request) const;
};

// Counts the requests of each switch's kind and tells which get refused.
class SimExceptions
{
public:
    SimExceptions() = default;
    explicit SimExceptions(const QVector<SimException> &rules) : m_rules(rules), m_seen(rules.size(), 0) {}

    // The exception code request is answered with, or -1: it is served. Every
    // request of a switch's kind counts, refused or not.
    int codeFor(const QByteArray &request);
    bool isEmpty() const { return m_rules.isEmpty(); }

private:
    QVector<SimException> m_rules;
    QVector<int> m_seen;
};
