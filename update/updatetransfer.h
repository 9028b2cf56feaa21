#pragma once

#include "link/exchange.h"
#include "update/updateframes.h"
#include "update/updatemessage.h"

#include <QTimer>

// Moves a firmware image or a parameter table into the BMU:
//
//   start frame    the start record; acknowledged by its echo (2 s, then
//                  3 s between the three sends)
//   packets        one at a time into the packet window, the next one 10 ms
//                  after each acknowledgement; an unacknowledged packet is
//                  sent again every 3 s (firmware: four sends, table: two)
//   result read    the record read back; a command word of 0x0000 means the
//                  update took. The BMU restarts into new BMU firmware, so
//                  2 s of silence after that read counts as success. For BMS
//                  firmware and tables the read is sent again every 3 s; when
//                  the third goes unanswered the transfer ends with NoResult
//                  (the data may well have arrived: the user is told to check
//                  the versions rather than to start over blindly).
//
// A transfer owns the link from its start until it ends: no other exchange
// can take the link meanwhile (their starts are refused with a reason), so
// the BMU is never left with a start command and part of an image by another
// command. A second start while one runs is refused the same way.
//
// An exception reply to any frame of the transfer (the start frame, a packet,
// the result read) is the BMU refusing it, never an acknowledgement or a
// result: the transfer ends refused at once with the exception code, and
// nothing more is sent. The user is told the update failed (the failure text
// of a failed result) and why. After any other failure nothing runs; a late
// acknowledgement still continues the transfer.
class UpdateTransfer : public Exchange
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        FirmwareStart,  // waiting for the firmware start acknowledgement
        FirmwarePacket, // waiting for a firmware packet acknowledgement (or the 10 ms step)
        FirmwareResult, // waiting for the firmware result
        TableStart,     // waiting for the table start acknowledgement
        TablePacket,    // waiting for a table packet acknowledgement (or the 10 ms step)
        TableResult,    // waiting for the table result
    };
    Q_ENUM(State)

    enum class Outcome
    {
        Succeeded,
        NoResponse,    // the start frame was never acknowledged
        TransferError, // a packet was never acknowledged
        StatusFailure, // the result read reported a non-zero command word
        Refused,       // an exception reply; the code goes with it
        NoResult,      // the result read of BMS firmware or a table was never answered
        Stopped,       // the user stopped it (disconnect, closing the window)
    };
    Q_ENUM(Outcome)

    static constexpr int FirstStartWaitMs = 2000;
    static constexpr int RetryWaitMs = 3000;
    static constexpr int NextPacketMs = 10;
    static constexpr int BmuResultWaitMs = 2000;
    static constexpr int ResultWaitMs = 3000;
    static constexpr int ResultReads = 3;
    static constexpr int StartSends = 3;
    static constexpr int FirmwarePacketExpiries = 5;
    static constexpr int TablePacketExpiries = 3;

    struct Timing
    {
        int firstStartWaitMs = FirstStartWaitMs;
        int retryWaitMs = RetryWaitMs;
        int nextPacketMs = NextPacketMs;
        int bmuResultWaitMs = BmuResultWaitMs;
        int resultWaitMs = ResultWaitMs;
        Timing scaled(double f) const
        {
            return {scaledMs(firstStartWaitMs, f), scaledMs(retryWaitMs, f), scaledMs(nextPacketMs, f),
                    scaledMs(bmuResultWaitMs, f), scaledMs(resultWaitMs, f)};
        }
    };

    explicit UpdateTransfer(BmuLink *link, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // A firmware transfer that passed checkFirmwareStart(): its start frame
    // and packets.
    void startFirmware(FirmwareTarget target, const QByteArray &startFrame, const Packets &packets);
    // A table transfer that passed checkTableStart().
    void startTable(const QByteArray &startFrame, const Packets &packets);
    // Ends a running transfer at once (Stopped): the user chose to stop it.
    void stopByUser();

    // From the start until finished(): the transfer owns the link.
    bool ownsLink() const override { return isRunning(); }
    static QString alreadyRunningReason();
    // How the last transfer ended; finished() carries it as its code, with
    // the exception code or status word in detail().
    Outcome outcome() const { return m_outcome; }
    int detail() const { return m_detail; }

    State state() const { return m_state; }
    bool isTiming() const { return m_timer.isActive(); }
    bool isPacing() const override { return isTiming(); }
    int packetIndex() const { return m_index; }

signals:
    void message(const UpdateMessage &message);
    // The progress bar: packets sent so far (the range is 0 … packet count).
    void progress(int value);

protected:
    void handleReply(const QByteArray &frame) override;
    void stopTimers() override { m_timer.stop(); }
    void onRefused(int exceptionCode) override;

private:
    void beginTransfer(UpdateKind kind, const QByteArray &startFrame, const Packets &packets);
    void onTimer();
    void sendPacket();
    void readResult();
    void finish(Outcome outcome, int detail = 0);
    // The text a failure is reported with (the last line the user sees).
    QString reasonFor(Outcome outcome, int detail) const;
    bool isTable() const { return m_kind == UpdateKind::Table; }
    void say(const UpdateMessage &m) { emit message(m); }

    State m_state = State::Idle;
    UpdateKind m_kind = UpdateKind::BmuFirmware;
    QByteArray m_startFrame;
    Packets m_packets;
    Outcome m_outcome = Outcome::Succeeded;
    int m_detail = 0;
    Timing m_timing;
    int m_attempts = 0;
    int m_index = 0;
    QTimer m_timer;
};
