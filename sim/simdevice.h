#pragma once

#include "sim/simlogs.h"
#include "sim/simprofile.h"
#include "sim/simtransfer.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The simulated BMU (slave 1) with the BMS behind it: request bytes in, reply
// bytes out. It answers Modbus-RTU function 0x03 (read holding registers) and
// 0x10 (write multiple registers); a request with a bad CRC or for another
// slave gets no answer at all, an unknown function or register an exception
// reply. The clock argument lets mailboxes become ready some time after they
// were asked.
//
// Register map:
//   0x0000-0x0065  identity, versions, configuration (0x0010-0x0012 writable)
//   0x0100-0x0102  mode word; "KVMRT\0" makes the next BMS data request
//                  deliver the cells of module 5 onwards (second pass)
//   0x0400-0x0408  parameter-table transfer block, packets at 0x0407
//   0x0500-0x0518  live values of the whole battery
//   0x0550-0x0551  BMS data mailbox: BMS number, command/status
//   0x0558-0x0598  BMS data window (65 registers, next chunk on every read)
//   0x05A0-0x05A1  history mailbox: device index (0 = BMU, n = BMS n), command/status
//   0x05A8-0x05E8  history window (65 registers, next chunk on every read)
//   0x05F0-0x05F8  BMU firmware transfer block, packets at 0x05F7
//   0x0640-0x0648  BMS firmware transfer block, packets at 0x0647
class SimDevice
{
public:
    enum class ImageKind
    {
        BmuFirmware,
        BmsFirmware,
        ParameterTable
    };

    static constexpr quint8 SlaveAddress = 0x01;
    // Mailbox command and status words.
    static constexpr quint16 MailboxRequest = 0x8100; // written to ask; read back while busy
    static constexpr quint16 MailboxReady = 0x8801;
    static constexpr quint16 MailboxNoDevice = 0x8802; // the selected device does not exist
    static constexpr quint16 MailboxIdle = 0x0000;
    static constexpr int DefaultMailboxDelayMs = 250;
    // A device's log is read from the newest record again when no page was
    // asked of it for this long: a new reading starts at the top, while the
    // pages of one reading (a few seconds apart) go on down the log.
    static constexpr qint64 HistoryRewindMs = 30000;
    // Size of the BMS data block and of the payload of one window read (the
    // first register of every window read is the chunk's sequence number).
    static constexpr int BmsBlockSize = 420;
    static constexpr int ChunkPayload = 128;
    static constexpr int WindowRegisters = 65;

    explicit SimDevice(const QString &profileName = QStringLiteral("hv"), quint32 seed = 1);
    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    // False for an unknown profile name; such a device never answers.
    bool isValid() const { return !m_profile.name.isEmpty(); }
    const SimProfile &profile() const { return m_profile; }
    const SimLive &live() const { return m_live; }

    // One whole request frame in, the reply frame out (empty: no answer).
    QByteArray handle(const QByteArray &request, qint64 nowMs);

    // Mailboxes that never report ready (fault switch).
    void setNeverReady(bool on) { m_neverReady = on; }
    bool neverReady() const { return m_neverReady; }
    void setMailboxDelayMs(int ms) { m_mailboxDelayMs = ms < 0 ? 0 : ms; }
    int mailboxDelayMs() const { return m_mailboxDelayMs; }

    // The value of a readable register at a moment; false for an unmapped
    // address. Window registers read as zero here (they are served in chunks).
    bool registerValue(quint16 address, qint64 nowMs, quint16 *value) const;

    // The 420-byte data block of BMS n (1-based) as the BMS reports it at that
    // moment; pass 1 is the second pass (cells from module 5 on).
    QByteArray bmsBlock(int bms, int pass, qint64 nowMs) const;
    // History pages as the devices hand them out (device 0 = BMU).
    QByteArray historyPage(int device, int page) const { return m_logs.page(device, page); }
    int historyPageCount(int device) const { return m_logs.pageCount(device); }
    const SimLogs &logs() const { return m_logs; }
    // The page the next request of a device gets, unless the log rewinds first.
    int historyCursor(int device) const { return m_historyCursor.value(device); }

    // Write requests (function 0x10) whole enough to name their registers:
    // all of them, and those that were no request for data (anything but
    // the BMS and history mailboxes and the mode word): configuration and
    // update writes, or writes to addresses it does not have.
    int writeCount() const { return m_writes; }
    int settingWriteCount() const { return m_settingWrites; }

    QByteArray lastImage(ImageKind kind) const { return transfer(kind).lastImage(); }
    SimTransfer::Status transferStatus(ImageKind kind) const { return transfer(kind).status(); }

private:
    struct Mailbox
    {
        quint16 selector = 0;
        quint16 status = MailboxIdle;
        qint64 readyAt = 0;
        int chunk = 0;
        QByteArray data;
    };

    QByteArray readRegisters(quint16 first, int count, qint64 nowMs);
    int writeRegisters(quint16 first, int count, const QByteArray &data, qint64 nowMs);
    int writeConfiguration(quint16 first, const QVector<quint16> &values);
    int writeMailbox(Mailbox &box, quint16 first, const QVector<quint16> &values, qint64 nowMs, bool history);
    void updateMailbox(Mailbox &box, qint64 nowMs) const;
    QByteArray windowChunk(Mailbox &box, qint64 nowMs);
    quint16 infoRegister(int offset) const;
    quint16 liveRegister(int offset, const QVector<SimBmsLive> &towers) const;
    void applyImage(ImageKind kind);
    const SimTransfer &transfer(ImageKind kind) const;
    SimTransfer *transferAt(quint16 address);

    SimProfile m_profile;
    SimLive m_live;
    SimLogs m_logs;
    bool m_neverReady = false;
    int m_writes = 0;
    int m_settingWrites = 0;
    int m_mailboxDelayMs = DefaultMailboxDelayMs;

    // Configuration registers 0x0010..0x0012 and the firmware state.
    quint16 m_config[3] = {0, 0, 0};
    quint16 m_bmuVersion[2] = {0, 0};
    quint8 m_bmuSection = 0;
    quint16 m_bmsVersion[2] = {0, 0};
    quint8 m_bmsSection = 0;
    quint16 m_tableVersion = 0;
    // The odd tower's own firmware and tables (0: none, or an update reached it).
    quint16 m_oddTowerFirmware = 0;
    quint16 m_oddTowerTable = 0;

    quint16 m_modeWord[3] = {0, 0, 0};
    bool m_secondPassArmed = false;
    Mailbox m_bmsBox;
    Mailbox m_historyBox;
    QVector<int> m_historyCursor;
    QVector<qint64> m_historyLastRequest;

    SimTransfer m_bmuTransfer{0x05F0, false};
    SimTransfer m_bmsTransfer{0x0640, false};
    SimTransfer m_tableTransfer{0x0400, true};
};
