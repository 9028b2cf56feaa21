/*
 * Drives one update transfer as a state machine over a single single-shot timer. beginTransfer
 * sends the start frame and arms the timer; handleReply advances on each acknowledgement; onTimer
 * either sends again the frame still pending or, in the packet states, sends the next packet.
 * After the last packet the state turns to a result read, whose status word decides the outcome.
 * Success and the failures found here end in finish, which stops the timer, records the outcome
 * and ends the exchange, while an exception reply is only recorded by onRefused, which then sets
 * the state to Idle.
 */
#include "update/updatetransfer.h"

#include "link/logging.h"
#include "link/modbus.h"

namespace {

using Colour = UpdateMessage::Colour;

// An appended line that also sets the style of the whole box, used for the final red or green
// verdict lines.
UpdateMessage withStyle(const QString &text, Colour style)
{
    UpdateMessage m = UpdateMessage::append(text);
    m.boxStyle = style;
    return m;
}

QString firmwareFailure()
{
    return QStringLiteral("Update failure, please try again.");
}

QString tableFailure()
{
    return QStringLiteral("Updating failure, please try again!");
}

QString noResult()
{
    return QStringLiteral(
        "No result came back from the BMU. Please refresh and check the version before trying again.");
}

} // namespace

UpdateTransfer::UpdateTransfer(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    qRegisterMetaType<UpdateMessage>();
    // Each wait is armed anew for the step it guards, so one arming gives at most one expiry.
    m_timer.setSingleShot(true);
    // The waits of the protocol are kept to the millisecond, not within the
    // 5 % a coarse timer allows.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &UpdateTransfer::onTimer);
}

void UpdateTransfer::startFirmware(FirmwareTarget target, const QByteArray &startFrame,
                                   const Packets &packets)
{
    beginTransfer(kindOf(target), startFrame, packets);
}

void UpdateTransfer::startTable(const QByteArray &startFrame, const Packets &packets)
{
    beginTransfer(UpdateKind::Table, startFrame, packets);
}

QString UpdateTransfer::alreadyRunningReason()
{
    return tr("A transfer to the battery is already running.");
}

void UpdateTransfer::beginTransfer(UpdateKind kind, const QByteArray &startFrame, const Packets &packets)
{
    // A second start would overwrite the packets and the counters of the
    // transfer on its way.
    if (isRunning()) {
        emit finished(ExchangeResult::refusal(alreadyRunningReason(), ExchangeResult::LinkOwned));
        return;
    }
    // When begin() fails, nothing is sent and none of the transfer's fields change here.
    if (!begin())
        return;
    emit busy();
    m_kind = kind;
    m_startFrame = startFrame;
    m_packets = packets;
    m_attempts = 0;
    m_index = 0;
    m_state = isTable() ? State::TableStart : State::FirmwareStart;
    // The first wait is firstStartWaitMs (2 s by default); later sends of the start frame use
    // retryWaitMs from onTimer. Arming before the send means a reply handled any time after it
    // finds the timer running and stops it.
    m_timer.start(m_timing.firstStartWaitMs);
    send(m_startFrame);
}

void UpdateTransfer::handleReply(const QByteArray &frame)
{
    // After a refusal or a stop by the user the state is Idle, so late frames are dropped here.
    if (m_state == State::Idle)
        return;
    // Only states that still expect more frames revive an ended transfer; a late reply in a result
    // state is not resumed but is still evaluated below.
    const bool continues = m_state != State::FirmwareResult && m_state != State::TableResult;
    if (!isRunning() && continues) {
        // A late acknowledgement after a failure continues the transfer: it
        // owns the link again until it ends once more.
        resume();
        emit busy();
    }
    m_timer.stop();
    switch (m_state) {
    case State::FirmwareStart:
    case State::TableStart:
        // Any reply counts as the start acknowledgement; its content is not inspected. The first
        // packet is not sent here: onTimer sends it after nextPacketMs, with m_index at 0.
        m_state = isTable() ? State::TablePacket : State::FirmwarePacket;
        m_attempts = 0;
        m_index = 0;
        say(UpdateMessage::append(isTable() ? QStringLiteral("Parameters table Starts to update.")
                                            : QStringLiteral("Firmware Starts to update.")));
        m_timer.start(m_timing.nextPacketMs);
        return;
    case State::FirmwarePacket:
    case State::TablePacket:
        // An acknowledgement resets the expiry count and moves on: after the acknowledgement of
        // packet 1 (index 0), m_index becomes 1 and onTimer sends packet 2 after the 10 ms step.
        m_attempts = 0;
        ++m_index;
        m_timer.start(m_timing.nextPacketMs);
        return;
    case State::FirmwareResult: {
        const int status = resultStatus(frame);
        // A reply too short to hold the word gives -1 and so counts as a failure too.
        if (status != 0) {
            say(withStyle(firmwareFailure(), Colour::Red));
            return finish(Outcome::StatusFailure, status);
        }
        // Only BMU firmware is finished here; BMS firmware has just been handed to the BMU, which
        // then updates the BMS.
        if (m_kind == UpdateKind::BmuFirmware) {
            say(withStyle(QStringLiteral("Update Successful!!!"), Colour::Green));
        } else {
            say(UpdateMessage::append(QStringLiteral("Data has been loaded to BMU successfully!!")));
            say(UpdateMessage::append(
                QStringLiteral("Please keep the system powering on, then BMU will start to update BMS.")));
            say(withStyle(QStringLiteral("The process will take about 15 minutes."), Colour::Green));
        }
        return finish(Outcome::Succeeded);
    }
    case State::TableResult: {
        const int status = resultStatus(frame);
        if (status != 0) {
            say(withStyle(tableFailure(), Colour::Red));
            return finish(Outcome::StatusFailure, status);
        }
        say(UpdateMessage::append(QStringLiteral("Data has transfered Successful!!!")));
        say(withStyle(QStringLiteral("Please wait about 2 minutes for updating done. "), Colour::Green));
        return finish(Outcome::Succeeded);
    }
    case State::Idle:
        return;
    }
}

void UpdateTransfer::onTimer()
{
    switch (m_state) {
    case State::FirmwareStart:
    case State::TableStart:
        // The start frame goes out at most StartSends (3) times: the expiries after the first and
        // second sends raise m_attempts to 1 and 2 and resend, and the one after the third reaches
        // 3 and ends with NoResponse.
        if (++m_attempts < StartSends) {
            m_timer.start(m_timing.retryWaitMs);
            send(m_startFrame);
            return;
        }
        if (isTable())
            say(withStyle(QStringLiteral("No response, please try again."), Colour::Red));
        else
            say(UpdateMessage::append(QStringLiteral("No response, please try again.")));
        return finish(Outcome::NoResponse);
    case State::FirmwarePacket:
    case State::TablePacket: {
        // This timer fires both for the 10 ms step and for the 3 s retry. Since an acknowledgement
        // resets m_attempts, the first fire sends the packet for the first time (0 to 1). With the
        // firmware limit of 5, fires 1 to 4 send it and fire 5 gives up; the table limit of 3
        // allows two sends.
        const int limit = isTable() ? TablePacketExpiries : FirmwarePacketExpiries;
        if (++m_attempts == limit) {
            if (isTable())
                say(withStyle(tableFailure(), Colour::Red));
            else
                say(UpdateMessage::append(
                    QStringLiteral("Transferring Data Error,please double check the Wifi connection.")));
            return finish(Outcome::TransferError);
        }
        // The waiting notice goes out with every send of the first packet, retries included.
        if (m_index == 0) {
            if (isTable())
                say(UpdateMessage::append(QStringLiteral("Updating,please wait...")));
            else
                say(withStyle(QStringLiteral("Updating,please wait..."), Colour::Blue));
        }
        // m_index equals the packet count only after the last packet was acknowledged.
        if (m_index < m_packets.size()) {
            sendPacket();
            m_timer.start(m_timing.retryWaitMs);
            return;
        }
        // Every packet is acknowledged: read the result back.
        m_state = isTable() ? State::TableResult : State::FirmwareResult;
        // Reset so that readResult counts the result reads from 1.
        m_attempts = 0;
        emit idle();
        readResult();
        return;
    }
    case State::FirmwareResult:
    case State::TableResult:
        // For BMU firmware, an expired result wait counts as success, because the BMU restarts
        // into its new firmware.
        if (m_kind == UpdateKind::BmuFirmware) {
            // The BMU restarts into its new firmware and cannot answer.
            say(withStyle(QStringLiteral("Update Successful!!!"), Colour::Green));
            return finish(Outcome::Succeeded);
        }
        // readResult raises m_attempts, so with ResultReads at 3 the read goes out with counts 1,
        // 2 and 3, and the expiry after the third ends with NoResult.
        if (m_attempts < ResultReads)
            return readResult();
        say(withStyle(noResult(), Colour::Red));
        return finish(Outcome::NoResult);
    case State::Idle:
        return;
    }
}

void UpdateTransfer::readResult()
{
    ++m_attempts;
    // BMU firmware waits bmuResultWaitMs (2 s), since silence there means success; the others wait
    // resultWaitMs (3 s).
    m_timer.start(m_kind == UpdateKind::BmuFirmware ? m_timing.bmuResultWaitMs : m_timing.resultWaitMs);
    send(resultReadFrame(m_kind));
}

void UpdateTransfer::sendPacket()
{
    // The progress value counts the packet being sent, so a resent packet repeats the same value.
    // On the wire, packet numbers start at 1.
    emit progress(m_index + 1);
    const QByteArray &data = m_packets.at(m_index);
    send(packetFrame(m_kind, m_index + 1, data));
}

void UpdateTransfer::onRefused(int code)
{
    qCDebug(lcUpdate) << "update refused with exception" << code;
    // A refusal that comes after the transfer has ended (a late answer to a
    // frame given up on) only puts it to rest: its end has been told.
    if (isRunning()) {
        say(withStyle(isTable() ? tableFailure() : firmwareFailure(), Colour::Red));
        say(withStyle(reasonFor(Outcome::Refused, code), Colour::Red));
        m_outcome = Outcome::Refused;
        m_detail = code;
    }
    // Nothing more is sent and no late frame is taken.
    m_state = State::Idle;
}

void UpdateTransfer::stopByUser()
{
    if (!isRunning())
        return;
    say(withStyle(reasonFor(Outcome::Stopped, 0), Colour::Red));
    // Idle is set before finish, so late replies are dropped from here on.
    m_state = State::Idle;
    finish(Outcome::Stopped);
}

QString UpdateTransfer::reasonFor(Outcome outcome, int detail) const
{
    switch (outcome) {
    case Outcome::Succeeded:
        break;
    case Outcome::NoResponse:
        return QStringLiteral("No response, please try again.");
    case Outcome::TransferError:
        return isTable() ? tableFailure()
                         : QStringLiteral("Transferring Data Error,please double check the Wifi connection.");
    case Outcome::StatusFailure:
        return isTable() ? tableFailure() : firmwareFailure();
    case Outcome::Refused:
        return Modbus::refusalReason(detail);
    case Outcome::NoResult:
        return noResult();
    case Outcome::Stopped:
        return QStringLiteral("The transfer was stopped before it ended.");
    }
    return QString();
}

void UpdateTransfer::finish(Outcome outcome, int detail)
{
    // The reason is taken first; for Succeeded it is empty.
    const QString reason = reasonFor(outcome, detail);
    m_timer.stop();
    m_outcome = outcome;
    m_detail = detail;
    emit idle();
    // A success carries the Outcome as its code, a refusal carries the exception code, and every
    // other failure carries the Outcome with its reason text; m_detail keeps the status or
    // exception code for detail().
    switch (outcome) {
    case Outcome::Succeeded:
        return end(ExchangeResult::success(int(outcome)));
    case Outcome::Refused:
        return end(ExchangeResult::refusal(reason, detail));
    default:
        return end(ExchangeResult::failure(reason, int(outcome)));
    }
}
