/*
 * Simulates the BMU slave at the far end of a Modbus-RTU link. handle() checks a frame, sends
 * function 0x03 to readRegisters and 0x10 to writeRegisters, and wraps the result in a reply or an
 * exception frame. Reads come from the identity block, the mode word, live values computed over
 * all towers, mailbox words and transfer blocks, while the two windows hand out successive
 * 128-byte chunks of their mailbox's buffer. Writing a mailbox command fills that buffer and
 * starts a delay measured against the caller's nowMs. Packets written to a transfer window go to a
 * SimTransfer, and a finished transfer updates the stored versions through applyImage.
 */
#include "sim/simdevice.h"

#include "link/crc.h"
#include "link/hexcommand.h"
#include "link/modbus.h"
#include "link/request.h"

#include <algorithm>

namespace {

using Modbus::IllegalDataAddress;
using Modbus::IllegalDataValue;
using Modbus::IllegalFunction;
using Modbus::ReadHoldingRegisters;
using Modbus::wordAt;
using Modbus::WriteMultipleRegisters;

// Largest counts of one request (a reply or request still fits 256 bytes).
constexpr int MaxReadCount = 125;
// A 125-register read reply is 250 data bytes plus address, function, byte count and CRC, 255 in
// all. A 123-register write is 246 data bytes plus seven header bytes and CRC, also 255.
constexpr int MaxWriteCount = 123;

constexpr quint16 InfoFirst = 0x0000, InfoCount = 0x66;
// The configuration registers lie inside the info area. Reads reach them as infoRegister offsets
// 0x10..0x12, and writes reach them through writeConfiguration.
constexpr quint16 ConfigFirst = 0x0010, ConfigCount = 3;
// Three registers are six bytes, the length that writeRegisters compares against SecondPassMode.
constexpr quint16 ModeFirst = 0x0100, ModeCount = 3;
// 0x19 registers cover 0x0500..0x0518.
constexpr quint16 LiveFirst = 0x0500, LiveCount = 0x19;
// Each window starts 8 registers after its mailbox's selector and command/status pair.
constexpr quint16 BmsBoxFirst = 0x0550, BmsWindow = 0x0558;
constexpr quint16 HistoryBoxFirst = 0x05A0, HistoryWindow = 0x05A8;

// The mode word that switches the next BMS data request to the second pass.
const QByteArray SecondPassMode("KVMRT\0", 6);

// Writes the value big-endian, so 0x1234 becomes 0x12 then 0x34. The caller must keep at+1 inside
// bytes.
void put16(QByteArray &bytes, int at, int value)
{
    bytes[at] = char((value >> 8) & 0xFF);
    bytes[at + 1] = char(value & 0xFF);
}

using Modbus::withCrc;

// True only when the whole span first..first+count-1 lies inside the area. The int arithmetic
// keeps first+count from wrapping past 0xFFFF. For example, first 0x0516 with count 3 ends at
// 0x0519, which equals 0x0500+0x19, so it passes; count 4 fails.
bool inRange(quint16 first, int count, quint16 areaFirst, int areaCount)
{
    return first >= areaFirst && int(first) + count <= int(areaFirst) + areaCount;
}

// 0.01 V from mV, rounded.
int centiVolts(int millivolts)
{
    // Adds half a step before dividing, so 3305 mV gives 331 and 3304 mV gives 330.
    return (millivolts + 5) / 10;
}

} // namespace

// Copies the profile's configuration and firmware state into members, so writes and finished
// updates change them without touching m_profile.
SimDevice::SimDevice(const QString &profileName, quint32 seed)
    : m_profile(SimProfile::byName(profileName)), m_live(m_profile, seed), m_logs(m_profile, seed)
{
    // Register 0x0010 holds the inverter in its high byte and the profile's unit byte in its low
    // byte. 0x0011 holds battery type and grid, and 0x0012 holds only the phase.
    m_config[0] = quint16((m_profile.inverter << 8) | m_profile.unitByte());
    m_config[1] = quint16((m_profile.batteryType << 8) | m_profile.grid);
    m_config[2] = quint16(m_profile.phase << 8);
    m_bmuVersion[0] = m_profile.bmuVersionA;
    m_bmuVersion[1] = m_profile.bmuVersionB;
    m_bmuSection = m_profile.bmuSection;
    m_bmsVersion[0] = m_profile.bmsVersionA;
    m_bmsVersion[1] = m_profile.bmsVersionB;
    m_bmsSection = m_profile.bmsSection;
    m_tableVersion = m_profile.tableVersion;
    m_oddTowerFirmware = m_profile.oddTowerFirmware;
    m_oddTowerTable = m_profile.oddTowerTable;
    // One cursor slot per BMS plus slot 0 for the BMU, matching history device indices
    // 0..bmsCount.
    m_historyCursor.fill(0, m_profile.bmsCount + 1);
    m_historyLastRequest.fill(0, m_profile.bmsCount + 1);
    // Battery types above 2 are capped to 2, the largest type writeConfiguration accepts.
    m_tableTransfer.setModelIndex(std::min<int>(m_profile.batteryType, 2));
}

QByteArray SimDevice::handle(const QByteArray &request, qint64 nowMs)
{
    // Too short to be a frame, damaged, or for another slave: a Modbus slave
    // stays silent.
    if (!isValid() || request.size() < 4 || !replyCrcValid(request) || quint8(request.at(0)) != SlaveAddress)
        return QByteArray();

    const quint8 function = quint8(request.at(1));
    if (function == ReadHoldingRegisters) {
        // A read request is exactly address, function, first, count and CRC: 8 bytes.
        if (request.size() != 8)
            return Modbus::exceptionReply(function, IllegalDataValue);
        const quint16 first = wordAt(request, 2);
        const int count = wordAt(request, 4);
        if (count < 1 || count > MaxReadCount)
            return Modbus::exceptionReply(function, IllegalDataValue);
        const QByteArray data = readRegisters(first, count, nowMs);
        // An empty result means some register in the span is unmapped, or the span only partly
        // covers a window.
        if (data.isEmpty())
            return Modbus::exceptionReply(function, IllegalDataAddress);
        QByteArray reply;
        reply.append(char(SlaveAddress));
        reply.append(char(function));
        // The byte count fits one byte because count is at most 125, which gives at most 250
        // bytes.
        reply.append(char(data.size()));
        reply.append(data);
        return withCrc(reply);
    }
    if (function == WriteMultipleRegisters) {
        // Byte 6 is the data byte count, so the frame is seven header bytes, that many data bytes
        // and two CRC bytes. Whether it matches 2*count is left to writeRegisters, because a
        // transfer packet may carry one byte more.
        if (request.size() < 9 || request.size() != 9 + quint8(request[6]))
            return Modbus::exceptionReply(function, IllegalDataValue);
        const quint16 first = wordAt(request, 2);
        const int count = wordAt(request, 4);
        if (count < 1 || count > MaxWriteCount)
            return Modbus::exceptionReply(function, IllegalDataValue);
        const int code = writeRegisters(first, count, request.mid(7, quint8(request[6])), nowMs);
        if (code != 0)
            return Modbus::exceptionReply(function, code);
        // The normal reply echoes the first six request bytes (address, function, first register,
        // count) under a new CRC.
        return withCrc(request.left(6));
    }
    return Modbus::exceptionReply(function, IllegalFunction);
}

// ---- Reading ----------------------------------------------------------------

QByteArray SimDevice::readRegisters(quint16 first, int count, qint64 nowMs)
{
    // The two windows hand out the next chunk of their mailbox on every read.
    for (auto [window, box] : {std::pair<quint16, Mailbox *>{BmsWindow, &m_bmsBox},
                               std::pair<quint16, Mailbox *>{HistoryWindow, &m_historyBox}}) {
        // Each read inside a window takes a fresh chunk. Reading one window in two parts therefore
        // gets slices of two different chunks.
        if (inRange(first, count, window, WindowRegisters))
            return windowChunk(*box, nowMs).mid(2 * (first - window), 2 * count);
        // A span that only partly overlaps a window is refused, so no chunk is used up by it.
        if (first + count > window && first < window + WindowRegisters)
            return QByteArray();
    }
    // Other reads let pending mailboxes turn ready in the stored state, so polling the status word
    // advances it.
    updateMailbox(m_bmsBox, nowMs);
    updateMailbox(m_historyBox, nowMs);

    QByteArray data(2 * count, '\0');
    // A live read builds every register from one snapshot instead of calling registerValue, which
    // takes a new m_live.all() for each register.
    if (inRange(first, count, LiveFirst, LiveCount)) {
        // One snapshot of the towers for the whole read.
        const QVector<SimBmsLive> towers = m_live.all(nowMs);
        for (int i = 0; i < count; ++i)
            put16(data, 2 * i, liveRegister(first + i - LiveFirst, towers));
        return data;
    }
    quint16 value = 0;
    for (int i = 0; i < count; ++i) {
        // One unmapped address fails the whole read.
        if (!registerValue(quint16(first + i), nowMs, &value))
            return QByteArray();
        put16(data, 2 * i, value);
    }
    return data;
}

bool SimDevice::registerValue(quint16 address, qint64 nowMs, quint16 *value) const
{
    if (inRange(address, 1, InfoFirst, InfoCount)) {
        *value = infoRegister(address - InfoFirst);
        return true;
    }
    if (inRange(address, 1, ModeFirst, ModeCount)) {
        *value = m_modeWord[address - ModeFirst];
        return true;
    }
    if (inRange(address, 1, LiveFirst, LiveCount)) {
        *value = liveRegister(address - LiveFirst, m_live.all(nowMs));
        return true;
    }
    if (inRange(address, 1, BmsBoxFirst, 2) || inRange(address, 1, HistoryBoxFirst, 2)) {
        // The history mailbox lies above the BMS mailbox, so one comparison picks between them.
        const Mailbox &box = address >= HistoryBoxFirst ? m_historyBox : m_bmsBox;
        const bool selector = address == BmsBoxFirst || address == HistoryBoxFirst;
        // This method is const, so it ages a copy: the value is what a read at nowMs would see,
        // and the stored mailbox stays unchanged.
        Mailbox copy = box;
        updateMailbox(copy, nowMs);
        *value = selector ? copy.selector : copy.status;
        return true;
    }
    if (inRange(address, 1, BmsWindow, WindowRegisters) ||
        inRange(address, 1, HistoryWindow, WindowRegisters)) {
        *value = 0;
        return true;
    }
    // Transfer blocks are tried last, in the same order as transferAt.
    for (const SimTransfer *t : {&m_bmuTransfer, &m_bmsTransfer, &m_tableTransfer}) {
        if (t->contains(address)) {
            *value = t->read(address);
            return true;
        }
    }
    return false;
}

quint16 SimDevice::infoRegister(int offset) const
{
    // Ten registers hold 20 bytes. Taking 19 characters and padding to 20 leaves at least one zero
    // byte at the end, and each register carries two characters.
    if (offset < 10) {
        // Serial number: 19 characters at most, then zero bytes.
        const QByteArray serial = m_profile.serial.left(19).leftJustified(20, '\0', true);
        return wordAt(serial, 2 * offset);
    }
    switch (offset) {
    case 0x0A:
        return 0x0102; // hardware revision
    case 0x0C:
        return m_bmuVersion[0];
    case 0x0D:
        return m_bmuVersion[1];
    case 0x0E:
        // Section 1 picks the second version slot; any other section value picks the first.
        return m_bmsVersion[m_bmsSection == 1 ? 1 : 0];
    case 0x0F:
        // The BMU section goes in the high byte and the BMS section in the low byte.
        return quint16((m_bmuSection << 8) | m_bmsSection);
    case 0x10:
    case 0x11:
    case 0x12:
        return m_config[offset - 0x10];
    default:
        return 0;
    }
}

quint16 SimDevice::liveRegister(int offset, const QVector<SimBmsLive> &towers) const
{
    if (towers.isEmpty())
        return 0;
    int socSum = 0, current = 0, millivolts = 0;
    // cellMin starts at 0xFFFF so any real cell lowers it. The ±1000 temperature starts remain
    // when no tower has a sensor, because maxSensor() is then negative.
    int cellMax = 0, cellMin = 0xFFFF, tempMax = -1000, tempMin = 1000;
    for (const SimBmsLive &t : towers) {
        socSum += t.socPermille;
        current += t.currentDeciAmps;
        for (quint16 mv : t.cellsMv)
            millivolts += mv;
        cellMax = std::max<int>(cellMax, t.cellsMv[t.maxCell()]);
        cellMin = std::min<int>(cellMin, t.cellsMv[t.minCell()]);
        if (t.maxSensor() >= 0) {
            tempMax = std::max<int>(tempMax, t.sensorsC[t.maxSensor()]);
            tempMin = std::min<int>(tempMin, t.sensorsC[t.minSensor()]);
        }
    }
    // The towers work in parallel: the battery voltage is their mean.
    const int batteryCentiVolts = centiVolts(millivolts / towers.size());
    switch (offset) {
    case 0x00:
        // The mean state of charge in permille is rounded to percent. For example, 955 and 962 sum
        // to 1917, divide to 958, and (958+5)/10 gives 96.
        return quint16((socSum / towers.size() + 5) / 10);
    case 0x01:
        return quint16(centiVolts(cellMax));
    case 0x02:
        return quint16(centiVolts(cellMin));
    case 0x03:
        return 98; // state of health, %
    case 0x04:
        // Signed values go out as 16-bit two's complement, so -15 dA reads 0xFFF1.
        return quint16(current & 0xFFFF);
    case 0x05:
        return quint16(batteryCentiVolts);
    case 0x06:
        return quint16(tempMax & 0xFFFF);
    case 0x07:
        return quint16(tempMin & 0xFFFF);
    case 0x08:
        return quint16((tempMin + tempMax) / 2 + 2); // BMU board temperature
    case 0x0D:
        return m_profile.systemWarnings;
    case 0x0E:
        return m_tableVersion;
    case 0x10:
        // Reads 5 cV below the battery voltage and is clamped at zero.
        return quint16(std::max(0, batteryCentiVolts - 5));
    default:
        return 0;
    }
}

// bms is 1-based, so bms-1 is passed to m_live. A tower without cells yields an all-zero block.
// Words are big-endian through put16, except the version and table words, which are written low
// byte first.
QByteArray SimDevice::bmsBlock(int bms, int pass, qint64 nowMs) const
{
    QByteArray block(BmsBlockSize, '\0');
    const SimBmsLive t = m_live.bms(bms - 1, nowMs);
    if (t.cellsMv.isEmpty())
        return block;

    const int hi = t.maxCell(), lo = t.minCell(), hot = t.maxSensor(), cold = t.minSensor();
    put16(block, 0, t.cellsMv[hi]);
    put16(block, 2, t.cellsMv[lo]);
    // Cell and sensor positions are stored 1-based, one byte each.
    block[4] = char(hi + 1);
    block[5] = char(lo + 1);
    // Without sensors, bytes 6..11 stay zero.
    if (hot >= 0) {
        put16(block, 6, t.sensorsC[hot] & 0xFFFF);
        put16(block, 8, t.sensorsC[cold] & 0xFFFF);
        block[10] = char(hot + 1);
        block[11] = char(cold + 1);
    }
    put16(block, 40, t.totalDeciVolts);
    block[45] = char(t.switches);
    put16(block, 46, t.outputDeciVolts);
    put16(block, 48, t.socPermille);
    put16(block, 50, 980); // state of health, 0.1 %
    put16(block, 52, t.currentDeciAmps & 0xFFFF);
    put16(block, 54, t.level1);
    put16(block, 56, t.level2);
    put16(block, 58, t.level3);
    // Versions are stored minor byte first. A tower an update has not
    // reached yet runs its own firmware and tables.
    quint16 versions[2] = {m_bmsVersion[0], m_bmsVersion[1]};
    quint16 table = m_tableVersion;
    // Only the profile's odd tower reports the override values, and only while they are non-zero.
    // applyImage zeroes them, after which this tower reports the common versions.
    if (bms == m_profile.oddTower) {
        if (m_oddTowerFirmware)
            versions[m_bmsSection == 1 ? 1 : 0] = m_oddTowerFirmware;
        if (m_oddTowerTable)
            table = m_oddTowerTable;
    }
    block[60] = char(versions[0] & 0xFF);
    block[61] = char(versions[0] >> 8);
    block[62] = char(versions[1] & 0xFF);
    block[63] = char(versions[1] >> 8);
    block[64] = char(m_bmsSection);
    const QByteArray serial = m_profile.bmsSerial(bms).left(19);
    // The serial takes up to 19 bytes from offset 66; the rest stays zero.
    block.replace(66, serial.size(), serial);
    // The table version is written twice, at 90 and at 92.
    block[90] = char(table & 0xFF);
    block[91] = char(table >> 8);
    block[92] = char(table & 0xFF);
    block[93] = char(table >> 8);
    block[94] = char(t.fault1);
    block[95] = char(t.fault2);
    // 128 cell voltages and 64 sensors per pass: the second pass starts with
    // cell 129 (module 5 of a five-module tower).
    for (int i = 0; i < 128; ++i) {
        // Pass 0 covers cells 0..127 and pass 1 covers cells 128..255. Slots past the tower's cell
        // count stay zero.
        const int cell = 128 * pass + i;
        if (cell < t.cellsMv.size())
            put16(block, 96 + 2 * i, t.cellsMv[cell]);
    }
    for (int i = 0; i < 64; ++i) {
        const int sensor = 64 * pass + i;
        // Each sensor is one byte at 354..417, truncated to a char. Absent sensors leave their
        // byte zero.
        if (sensor < t.sensorsC.size() && t.sensorsC[sensor] != SimBmsLive::AbsentSensor)
            block[354 + i] = char(t.sensorsC[sensor]);
    }
    return block;
}

// ---- Mailboxes ----------------------------------------------------------------

void SimDevice::updateMailbox(Mailbox &box, qint64 nowMs) const
{
    // Only a pending request can turn ready. With m_neverReady set it stays MailboxRequest, and
    // the NoDevice and Idle states never change here.
    if (box.status == MailboxRequest && !m_neverReady && nowMs >= box.readyAt)
        box.status = MailboxReady;
}

QByteArray SimDevice::windowChunk(Mailbox &box, qint64 nowMs)
{
    updateMailbox(box, nowMs);
    QByteArray chunk(2 * WindowRegisters, '\0');
    // While the mailbox is not ready the chunk is all zeros, so its sequence register reads 0.
    if (box.status != MailboxReady || box.data.isEmpty())
        return chunk;
    // Ceiling division: the 420-byte BMS block makes 4 chunks (3 full ones and 36 bytes), numbered
    // 1..4.
    const int chunks = (box.data.size() + ChunkPayload - 1) / ChunkPayload;
    // The counter wraps, so the read after the last chunk returns chunk 1 again.
    const int index = box.chunk % chunks;
    ++box.chunk;
    // The first register numbers the chunk; the payload follows it.
    put16(chunk, 0, index + 1);
    const QByteArray payload = box.data.mid(index * ChunkPayload, ChunkPayload);
    chunk.replace(2, payload.size(), payload);
    return chunk;
}

int SimDevice::writeMailbox(Mailbox &box, quint16 first, const QVector<quint16> &values, qint64 nowMs,
                            bool history)
{
    const quint16 boxFirst = history ? HistoryBoxFirst : BmsBoxFirst;
    const int offset = first - boxFirst;
    // Example: a two-register write at the selector gives offset 0 and checks values[1]. A
    // one-register write at the status word gives offset 1 and checks values[0]. A rejected
    // command changes nothing, not even the selector.
    const bool command = offset + values.size() > 1;
    if (command && values[1 - offset] != MailboxRequest)
        return IllegalDataValue;
    if (offset == 0)
        box.selector = values[0];
    // A selector-only write leaves the buffer and status as they were.
    if (!command)
        return 0;

    // A command always clears the buffer and restarts the delay, even when the device then turns
    // out to be missing.
    box.chunk = 0;
    box.data.clear();
    box.readyAt = nowMs + m_mailboxDelayMs;
    const int device = box.selector;
    // A silent tower is counted by the BMU but never answers it.
    const bool silent = device != 0 && device == m_profile.silentBms;
    if (history) {
        // Device 0 (the BMU) is allowed here, and the upper bound keeps the index inside the
        // bmsCount+1 cursor slots.
        if (device > m_profile.bmsCount || silent) {
            box.status = MailboxNoDevice;
            return 0;
        }
        // Every request steps the device on to its next 20 records.
        if (nowMs - m_historyLastRequest[device] > HistoryRewindMs)
            m_historyCursor[device] = 0;
        m_historyLastRequest[device] = nowMs;
        box.data = m_logs.page(device, m_historyCursor[device]++);
    } else {
        // The armed second pass is used up by the next BMS command, whether or not that device
        // exists.
        const int pass = m_secondPassArmed ? 1 : 0;
        m_secondPassArmed = false;
        if (device < 1 || device > m_profile.bmsCount || silent) {
            box.status = MailboxNoDevice;
            return 0;
        }
        box.data = bmsBlock(device, pass, nowMs);
    }
    box.status = MailboxRequest;
    return 0;
}

// ---- Writing ------------------------------------------------------------------

SimTransfer *SimDevice::transferAt(quint16 address)
{
    for (SimTransfer *t : {&m_bmuTransfer, &m_bmsTransfer, &m_tableTransfer})
        if (t->contains(address))
            return t;
    return nullptr;
}

// ParameterTable falls through to the table transfer.
const SimTransfer &SimDevice::transfer(ImageKind kind) const
{
    switch (kind) {
    case ImageKind::BmuFirmware:
        return m_bmuTransfer;
    case ImageKind::BmsFirmware:
        return m_bmsTransfer;
    case ImageKind::ParameterTable:
        break;
    }
    return m_tableTransfer;
}

int SimDevice::writeRegisters(quint16 first, int count, const QByteArray &data, qint64 nowMs)
{
    // Reading a BMS or a log means writing its mailbox (and the mode word
    // for a second pass); every other write changes what the battery holds.
    ++m_writes;
    // Counted before any data checks, so writes refused below for bad length, value or address
    // still count.
    if (!inRange(first, count, BmsBoxFirst, 2) && !inRange(first, count, HistoryBoxFirst, 2) &&
        !inRange(first, count, ModeFirst, ModeCount))
        ++m_settingWrites;
    // Packets into an update window: an odd last packet announces one byte
    // more than its whole registers hold.
    if (SimTransfer *t = transferAt(first); t && first == t->window()) {
        if (data.size() != 2 * count && data.size() != 2 * count + 1)
            return IllegalDataValue;
        const int code = t->writePacket(count, data);
        // The stored versions change only when this packet left the transfer Done with completed()
        // above zero.
        if (code == 0 && t->status() == SimTransfer::Status::Done && t->completed() > 0)
            applyImage(t == &m_bmuTransfer   ? ImageKind::BmuFirmware
                       : t == &m_bmsTransfer ? ImageKind::BmsFirmware
                                             : ImageKind::ParameterTable);
        return code;
    }
    if (data.size() != 2 * count)
        return IllegalDataValue;
    QVector<quint16> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = wordAt(data, 2 * i);

    // Writes elsewhere in the info area match no branch and end with IllegalDataAddress.
    if (inRange(first, count, ConfigFirst, ConfigCount))
        return writeConfiguration(first, values);
    if (inRange(first, count, ModeFirst, ModeCount)) {
        // The whole three-register word is compared after each write, so it can be set in one
        // request or several. Any other content disarms the second pass.
        std::copy(values.cbegin(), values.cend(), m_modeWord + (first - ModeFirst));
        QByteArray word;
        for (quint16 v : m_modeWord)
            word.append(char(v >> 8)).append(char(v & 0xFF));
        m_secondPassArmed = word == SecondPassMode;
        return 0;
    }
    if (inRange(first, count, BmsBoxFirst, 2))
        return writeMailbox(m_bmsBox, first, values, nowMs, false);
    if (inRange(first, count, HistoryBoxFirst, 2))
        return writeMailbox(m_historyBox, first, values, nowMs, true);
    if (SimTransfer *t = transferAt(first))
        return t->writeBlock(first, values);
    return IllegalDataAddress;
}

int SimDevice::writeConfiguration(quint16 first, const QVector<quint16> &values)
{
    // Works on a copy so a rejected value leaves all three registers unchanged.
    quint16 config[3] = {m_config[0], m_config[1], m_config[2]};
    std::copy(values.cbegin(), values.cend(), config + (first - ConfigFirst));

    const int inverter = config[0] >> 8, units = config[0] & 0xFF;
    const int type = config[1] >> 8, grid = config[1] & 0xFF, phase = config[2] >> 8;
    if (inverter > 0x10 || type > 2 || grid > 2 || phase > 1)
        return IllegalDataValue;
    // The unit byte is checked only when the write starts at 0x0010. A write starting at 0x0011
    // keeps the stored byte unchecked.
    if (first == ConfigFirst) {
        if (m_profile.hv) {
            // HV: the setting is the number of modules in series; the high
            // digit of the unit byte is the number of BMS the BMU has found,
            // which no write changes.
            if (units < 1 || units > 0x0F)
                return IllegalDataValue;
            // Example: inverter 2, bmsCount 3 and a written low byte of 5 store 0x0235. The
            // written low byte itself must be 1..15.
            config[0] = quint16((inverter << 8) | ((m_profile.bmsCount & 0x0F) << 4) | units);
        } else if (units < 1 || units > 64) {
            return IllegalDataValue; // LV: parallel towers
        }
    }
    config[2] = quint16(phase << 8); // the low byte of 0x0012 is always zero
    std::copy(config, config + 3, m_config);
    // A parameter table must be made for the battery type now configured.
    m_tableTransfer.setModelIndex(type);
    return 0;
}

void SimDevice::applyImage(ImageKind kind)
{
    // The BMU restarts into the section it has just been given; BMS firmware
    // goes on to the towers, the table into both table slots.
    switch (kind) {
    case ImageKind::BmuFirmware: {
        // Any section other than 1 counts as section 0, as in infoRegister.
        const int section = m_bmuTransfer.section() == 1 ? 1 : 0;
        m_bmuVersion[section] = m_bmuTransfer.version();
        m_bmuSection = quint8(section);
        break;
    }
    case ImageKind::BmsFirmware: {
        const int section = m_bmsTransfer.section() == 1 ? 1 : 0;
        m_bmsVersion[section] = m_bmsTransfer.version();
        m_bmsSection = quint8(section);
        m_oddTowerFirmware = 0;
        break;
    }
    case ImageKind::ParameterTable:
        // The table transfer's section() value becomes the table version reported everywhere.
        m_tableVersion = m_tableTransfer.section();
        m_oddTowerTable = 0;
        break;
    }
}
