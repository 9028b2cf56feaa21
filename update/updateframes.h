#pragma once

#include "update/updatefiles.h"
#include "update/updatemessage.h"

#include <QByteArray>

// Frames of the update transfer. A transfer writes a start record of five
// registers (version or model, section or table version, the command word
// 0x8100, the length as two registers, low half first), then the image in
// numbered packets written into a packet window, and finally reads the record
// back: a command word of 0x0000 means the update succeeded.
//
//   record   BMU firmware 0x05F0, BMS firmware 0x0640, table 0x0400
//   window   BMU firmware 0x05F7, BMS firmware 0x0647, table 0x0407
//
// A packet carries its number (from 1) and its length n as 32 bits before the
// data; its register count is (n + 6) / 2 rounded down, so an odd final
// packet announces one byte more in its byte count than its registers hold.

enum class UpdateKind
{
    BmuFirmware,
    BmsFirmware,
    Table
};

UpdateKind kindOf(FirmwareTarget target);

// Why a transfer is not started. The frames cannot express versions above
// 255, more than 65535 packets or a table of another length than the 1068
// bytes the table start frame announces, so such data is refused before
// anything is sent.
enum class UpdateRefusal
{
    None,
    NothingLoaded,    // no firmware evaluation yet
    NotArmed,         // no verified image for the selected target
    NoRunningVersion, // the BMU reported no running version
    NotForHv,         // a version 1 or 2 image on a high-voltage system
    NotForLv,         // a version 3 image on a low-voltage system
    AlreadyLatest,    // same version as the one running
    OlderSub,         // same main version, lower sub version
    VersionTooLarge,  // main or sub above 255
    TooManyPackets,   // more packets than a packet number can count
    NoTableData,      // nothing to send; the button does nothing
    TableCorrupt,     // stored CRC differs, or not 1068 bytes
    UnknownModel,     // the table start frame has no index for the model code
};

// The texts shown for a refusal (after the box was cleared), with their colours.
UpdateMessages refusalMessages(UpdateRefusal refusal, FirmwareTarget target);

constexpr int TableLength = 1068;
constexpr int MaxPackets = 65535;

struct FrameResult
{
    QByteArray frame;
    UpdateRefusal refusal = UpdateRefusal::None;

    bool ok() const { return refusal == UpdateRefusal::None; }
};

// 19 bytes: 01 10 RR RR 00 05 0A, main, sub, 00 (00 for section "A", else 01),
// 81 00, byte count bits 15..0, bits 31..16, CRC.
FrameResult firmwareStartFrame(FirmwareTarget target, int main, int sub, const QString &section,
                               qint32 byteCount);

// 19 bytes: 01 10 04 00 00 05 0A 00 index, table bytes 1057 and 1059 (main and
// sub), 81 00 04 2C 00 00, CRC.
FrameResult tableStartFrame(BatteryModel model, const QByteArray &table);

// 15 + n bytes for packet `number` (from 1) with n = data.size() <= 128.
QByteArray packetFrame(UpdateKind kind, int number, const QByteArray &data);

// The fixed read of nine registers of the start record.
QByteArray resultReadFrame(UpdateKind kind);

// The command and status word of a result-read reply (bytes 7 and 8); -1 when
// the reply is too short to hold it.
int resultStatus(const QByteArray &reply);

// The checks the update button runs before a firmware transfer, in order.
struct FirmwareStart
{
    UpdateRefusal refusal = UpdateRefusal::None;
    UpdateMessages messages; // starting with the clearing of the box
    QByteArray startFrame;   // set when the transfer may start
    Packets packets;
};

// last: the latest firmware evaluation (none before the first one);
// selected: the target chosen now.
FirmwareStart checkFirmwareStart(const std::optional<FirmwareEvaluation> &last, FirmwareTarget selected,
                                 BatteryModel model);

struct TableStart
{
    UpdateRefusal refusal = UpdateRefusal::None;
    UpdateMessages messages;
    QByteArray startFrame;
};

TableStart checkTableStart(const TableEvaluation &table, BatteryModel model);
