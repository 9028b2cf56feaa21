#pragma once

#include <QMetaType>
#include <QString>

// How an exchange ended: its one finished() carries this.
//   Ok       the sequence ran to its end (its data signals came before)
//   Failed   it ended without its result: a reply never came, went missing or
//            made no sense, or another command took the link over
//   Refused  the BMU answered with an exception (code: the exception code),
//            or the exchange could not start (a transfer owns the link)
struct ExchangeResult
{
    enum class Status
    {
        Ok,
        Failed,
        Refused,
    };

    // The code of a start refused because a transfer owns the link.
    static constexpr int LinkOwned = -1;

    Status status = Status::Ok;
    QString reason; // for the user; empty when ok
    int code = 0;   // an exception code, a status word or an outcome

    bool ok() const { return status == Status::Ok; }
    // The BMU answered with an exception reply (the code is its code).
    bool refusedByBmu() const { return status == Status::Refused && code != LinkOwned; }

    static ExchangeResult success(int code = 0) { return {Status::Ok, QString(), code}; }
    static ExchangeResult failure(const QString &reason, int code = 0)
    {
        return {Status::Failed, reason, code};
    }
    static ExchangeResult refusal(const QString &reason, int code = 0)
    {
        return {Status::Refused, reason, code};
    }
};

Q_DECLARE_METATYPE(ExchangeResult)

// A wait of the protocol scaled by factor (tests run the exchanges faster);
// never below 1 ms.
inline int scaledMs(int ms, double factor)
{
    const int scaled = int(ms * factor + 0.5);
    return scaled < 1 ? 1 : scaled;
}
