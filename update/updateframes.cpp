/*
 * Builds the Modbus frames of an update transfer and decides whether a loaded firmware image or
 * parameter table may be sent. checkFirmwareStart and checkTableStart take the evaluations from
 * updatefiles.cpp. Each either refuses with an UpdateRefusal, whose texts come from
 * refusalMessages, or returns the frame that writes the start record. packetFrame writes data
 * packets to the window seven registers past that record. resultReadFrame and resultStatus read
 * the record back to get its command and status word. recordRegister gives every address, so the
 * start, packet and result frames of one kind share one record.
 */
#include "update/updateframes.h"

#include "link/request.h"

namespace {

using Colour = UpdateMessage::Colour;

// The table has no case of its own and falls through to the return below.
quint16 recordRegister(UpdateKind kind)
{
    switch (kind) {
    case UpdateKind::BmuFirmware:
        return 0x05F0;
    case UpdateKind::BmsFirmware:
        return 0x0640;
    case UpdateKind::Table:
        break;
    }
    return 0x0400;
}

// The packet window follows the seven registers of the start record.
quint16 windowRegister(UpdateKind kind)
{
    // For the BMU this is 0x05F0 + 7 = 0x05F7.
    return quint16(recordRegister(kind) + 7);
}

// Always the third word of a start record, for firmware and tables alike.
constexpr quint16 StartCommand = 0x8100;

void appendWord(QByteArray &frame, quint16 value)
{
    // High byte first: 0x05F7 is written as 0x05, 0xF7.
    frame.append(char(value >> 8));
    frame.append(char(value & 0xFF));
}

const char *const FirmwareDoesNotFit =
    "This firmware file cannot be sent: its version or size does not fit the transfer.";

UpdateMessage appendRed(const char *text)
{
    return UpdateMessage::append(QString::fromLatin1(text), Colour::Red);
}

UpdateMessage appendBoxStyle(const char *text, Colour style)
{
    // The text keeps the default colour; only the box style is set.
    UpdateMessage message = UpdateMessage::append(QString::fromLatin1(text));
    message.boxStyle = style;
    return message;
}

} // namespace

UpdateKind kindOf(FirmwareTarget target)
{
    return target == FirmwareTarget::Bmu ? UpdateKind::BmuFirmware : UpdateKind::BmsFirmware;
}

UpdateMessages refusalMessages(UpdateRefusal refusal, FirmwareTarget target)
{
    // These give no text, so checkTableStart refuses an empty table silently.
    switch (refusal) {
    case UpdateRefusal::None:
    case UpdateRefusal::NoTableData:
        return {};
    case UpdateRefusal::NothingLoaded:
        return {appendRed("1.Please Refresh the system info firstly. "),
                appendRed("2.Ensure you have downloaded the firmware files. ")};
    case UpdateRefusal::NotArmed:
        return {appendRed("Please download the Firmware file firstly.")};
    case UpdateRefusal::VersionTooLarge:
    case UpdateRefusal::TooManyPackets:
        // The file loaded well; it is the transfer that cannot carry it.
        return {appendRed(FirmwareDoesNotFit)};
    case UpdateRefusal::NoRunningVersion:
        return {appendBoxStyle(
            "Can not find the version information, please check the communication between BMU and BMS.",
            Colour::Red)};
    case UpdateRefusal::NotForHv:
        return {appendBoxStyle("The firmware is NOT for HV system, please double confirm. ", Colour::Red)};
    case UpdateRefusal::NotForLv:
        return {appendBoxStyle("The firmware is NOT for LV system, please double confirm. ", Colour::Red)};
    case UpdateRefusal::AlreadyLatest:
        return {
            UpdateMessage::append(
                QStringLiteral("If you didn't download the Firmware, please download it then try again. "),
                Colour::Blue),
            UpdateMessage::append(
                QStringLiteral(
                    "If you have downloaded the Firmware already, so the %1 Firmware has been latest.")
                    .arg(targetName(target)),
                Colour::Blue)};
    case UpdateRefusal::OlderSub:
        return {appendRed("Please download the latest Firmware, then try to update again. ")};
    case UpdateRefusal::TableCorrupt:
        return {UpdateMessage::setText(
            QStringLiteral(
                "File is destroyed,please download and try again. Or contact with our service partner."),
            Colour::Red)};
    case UpdateRefusal::UnknownModel:
        return {UpdateMessage::setText(QStringLiteral("1.Please Refresh the system info firstly. "),
                                       Colour::Red)};
    }
    return {};
}

FrameResult firmwareStartFrame(FirmwareTarget target, int main, int sub, const QString &section,
                               qint32 byteCount)
{
    FrameResult result;
    // Each part must fit one byte, since both are packed into a single word.
    if (main < 0 || main > 255 || sub < 0 || sub > 255) {
        result.refusal = UpdateRefusal::VersionTooLarge;
        return result;
    }
    // The length goes as low word then high word: 70000 (0x00011170) gives 0x1170, 0x0001.
    const quint32 length = quint32(byteCount);
    // Version 3.12 packs to 0x030C. Section "A" writes 0; any other section writes 1.
    result.frame =
        Modbus::writeRequest(recordRegister(kindOf(target)),
                             {quint16((main << 8) | sub), quint16(section == QLatin1String("A") ? 0 : 1),
                              StartCommand, quint16(length & 0xFFFF), quint16(length >> 16)});
    return result;
}

FrameResult tableStartFrame(BatteryModel model, const QByteArray &table)
{
    FrameResult result;
    // Checked first, so a table of the wrong size is refused before its version bytes are read.
    if (table.size() != TableLength) {
        result.refusal = UpdateRefusal::TableCorrupt;
        return result;
    }
    const int index = tableModelIndex(model);
    if (index < 0) {
        result.refusal = UpdateRefusal::UnknownModel;
        return result;
    }
    // The table's version: the low bytes of its words at offsets 1056 and 1058.
    const quint16 version = quint16((quint8(table.at(1057)) << 8) | quint8(table.at(1059)));
    // The words are the model index, the version, StartCommand, the length, and 0 as its high
    // word.
    result.frame = Modbus::writeRequest(recordRegister(UpdateKind::Table),
                                        {quint16(index), version, StartCommand, quint16(TableLength), 0});
    return result;
}

QByteArray packetFrame(UpdateKind kind, int number, const QByteArray &data)
{
    // Written by hand: an odd last packet announces one byte more than its
    // registers hold, which a plain register write cannot express.
    const int n = data.size();
    // 13 header bytes, the data, and 2 CRC bytes make 15 + n.
    QByteArray frame;
    frame.reserve(15 + n);
    frame.append(char(Modbus::BmuAddress));
    frame.append(char(Modbus::WriteMultipleRegisters));
    appendWord(frame, windowRegister(kind));
    // n = 128 gives 67 registers and byte count 134; the empty last packet (n = 0) gives 3
    // registers and byte count 6.
    appendWord(frame, quint16((n + 6) / 2));
    frame.append(char(n + 6));
    appendWord(frame, quint16(number));
    // Here the length goes high word first, whereas the start record takes it low word first.
    appendWord(frame, quint16(quint32(n) >> 16));
    appendWord(frame, quint16(n & 0xFFFF));
    frame.append(data);
    return Modbus::withCrc(frame);
}

QByteArray resultReadFrame(UpdateKind kind)
{
    // Reads nine registers starting at the record's first.
    return Modbus::readRequest(recordRegister(kind), 9);
}

int resultStatus(const QByteArray &reply)
{
    // A reply too short to hold bytes 7 and 8 gives -1.
    if (reply.size() < 9)
        return -1;
    // address, function, byte count, then the block from its first register:
    // the command and status word is the block's third register.
    return Modbus::wordAt(reply, 7);
}

FirmwareStart checkFirmwareStart(const std::optional<FirmwareEvaluation> &last, FirmwareTarget selected,
                                 BatteryModel model)
{
    FirmwareStart start;
    // An empty setText message leads every result, ahead of any refusal texts or colour.
    start.messages.append(UpdateMessage::setText(QString()));
    // Records the refusal, appends its texts after the leading message, and returns a copy of
    // start.
    auto refuse = [&](UpdateRefusal refusal) {
        start.refusal = refusal;
        start.messages.append(refusalMessages(refusal, selected));
        return start;
    };

    if (!last || !last->evaluated)
        return refuse(UpdateRefusal::NothingLoaded);
    const FirmwareEvaluation &image = *last;
    // A running main version of 0 means the BMU reported none for this target.
    if (image.runningMain == 0)
        return refuse(UpdateRefusal::NoRunningVersion);
    const QString generation = generationCode(model);
    // A missing candidate (new main 0) passes both generation checks and is refused later as not
    // armed.
    if (generation == QLatin1String("T3") && (image.newMain == 1 || image.newMain == 2))
        return refuse(UpdateRefusal::NotForHv);
    if (generation == QLatin1String("T2") && image.newMain == 3)
        return refuse(UpdateRefusal::NotForLv);

    // A newer image only adds a Blue colour message and goes on to the checks below.
    if (image.newMain > image.runningMain ||
        (image.newMain == image.runningMain && image.newSub > image.runningSub)) {
        start.messages.append(UpdateMessage::setColour(UpdateMessage::Colour::Blue));
    } else if (image.newMain == image.runningMain && image.newSub == image.runningSub) {
        return refuse(UpdateRefusal::AlreadyLatest);
    } else if (image.newMain == image.runningMain) {
        return refuse(UpdateRefusal::OlderSub);
    }
    // A lower main version is sent as it is: going back is allowed.

    // Only an image verified for the target selected now is sent.
    if (image.target != selected || !image.armed())
        return refuse(UpdateRefusal::NotArmed);
    if (image.packets.size() > MaxPackets)
        return refuse(UpdateRefusal::TooManyPackets);
    // A main or sub above 255 is refused here as VersionTooLarge.
    const FrameResult frame =
        firmwareStartFrame(selected, image.newMain, image.newSub, image.newSection, image.byteCount);
    if (!frame.ok())
        return refuse(frame.refusal);
    start.startFrame = frame.frame;
    start.packets = image.packets;
    return start;
}

TableStart checkTableStart(const TableEvaluation &table, BatteryModel model)
{
    TableStart start;
    auto refuse = [&](UpdateRefusal refusal) {
        start.refusal = refusal;
        // Assigns rather than appends, so a NoTableData refusal leaves no messages.
        start.messages = refusalMessages(refusal, FirmwareTarget::Bmu);
        return start;
    };
    if (table.data.isEmpty())
        return refuse(UpdateRefusal::NoTableData);
    // Both texts use the low-byte-first order, so a plain text comparison detects corrupted table
    // bytes.
    if (fileCrcText(table.data) != table.expectedCrc)
        return refuse(UpdateRefusal::TableCorrupt);
    const FrameResult frame = tableStartFrame(model, table.data);
    if (!frame.ok())
        return refuse(frame.refusal);
    start.startFrame = frame.frame;
    return start;
}
