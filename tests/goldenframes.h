#pragma once

// Golden vectors of the tests: the fixed requests the BMU is known to answer,
// as quoted hex command text with their CRC (low byte first). The tool builds
// every request as bytes (link/request.h, link/mailbox.h); the tests compare
// what it builds and sends with these.
//
// Each name is a plain char array, so it converts to QString where needed and
// compares with a QString directly.
namespace Frames {

// --- Fixed read requests (function 0x03) -----------------------------------

// Refresh, first step: 102 registers from 0x0000 (system information).
inline constexpr char RefreshFirst[] = "01 03 00 00 00 66 C5 E0";
// Refresh, second step: 25 registers from 0x0500.
inline constexpr char RefreshSecond[] = "01 03 05 00 00 19 84 CC";
// Configuration read: 3 registers from 0x0010.
inline constexpr char ConfigRead[] = "01 03 00 10 00 03 04 0E";
// History: status poll of the mailbox at 0x05A1 (ready when 0x8801).
inline constexpr char HistoryPoll[] = "01 03 05 A1 00 01 D5 24";
// History: 65 registers of record data from 0x05A8.
inline constexpr char HistoryData[] = "01 03 05 A8 00 41 04 D6";
// BMS data: status poll of the mailbox at 0x0551 (ready when 0x8801).
inline constexpr char BmsPoll[] = "01 03 05 51 00 01 D5 17";
// BMS data: 65 registers of the data block from 0x0558.
inline constexpr char BmsData[] = "01 03 05 58 00 41 04 E5";
// Final confirmations of the update transfers: 9 registers each.
inline constexpr char BmuFwConfirm[] = "01 03 05 F0 00 09 85 33";
inline constexpr char BmsFwConfirm[] = "01 03 06 40 00 09 84 90";
inline constexpr char TableConfirm[] = "01 03 04 00 00 09 84 FC";

// --- Fixed write request (function 0x10) -----------------------------------

// Switches the BMU to cell-data mode: 3 registers at 0x0100 holding the mode
// word, the ASCII letters KVMRT and a zero byte; the next BMS read then delivers the cells
// the first read could not hold.
inline constexpr char ModeWrite[] = "01 10 01 00 00 03 06 4B 56 4D 52 54 00 2D B6";
// Its echo as upper-case hex without blanks.
inline constexpr char ModeWriteEcho[] = "01100100000381F4";

// --- Prefixes of built requests ---------------------------------------------
// (the tests complete them and append the CRC with Modbus::withCrc)

// History request: 2 registers at 0x05A0; then the selector as 4 hex digits
// and HistoryRequestTail.
inline constexpr char HistoryRequestPrefix[] = "01 10 05 A0 00 02 04 ";
// BMS data request: 2 registers at 0x0550; then the BMS number as 4 hex
// digits and BmsRequestTail.
inline constexpr char BmsRequestPrefix[] = "01 10 05 50 00 02 04 ";
// The fixed second register of the two mailbox requests above.
inline constexpr char HistoryRequestTail[] = " 81 00";
inline constexpr char BmsRequestTail[] = " 81 00";
// Configuration write: 3 registers at 0x0010; the text is closed by ConfigWriteTail.
inline constexpr char ConfigWritePrefix[] = "01 10 00 10 00 03 06";
inline constexpr char ConfigWriteTail[] = " 00";
// Update start records: 5 registers.
inline constexpr char BmuFwStartPrefix[] = "01 10 05 F0 00 05 0A";
inline constexpr char BmsFwStartPrefix[] = "01 10 06 40 00 05 0A";
inline constexpr char TableStartPrefix0[] = "01 10 04 00 00 05 0A 00 00";
inline constexpr char TableStartPrefix1[] = "01 10 04 00 00 05 0A 00 01";
inline constexpr char TableStartPrefix2[] = "01 10 04 00 00 05 0A 00 02";
inline constexpr char TableStartTail[] = "81 00 04 2C 00 00";
// Update packets: register count, byte count, packet number and data follow.
inline constexpr char BmuFwPacketPrefix[] = "01 10 05 F7 00";
inline constexpr char BmsFwPacketPrefix[] = "01 10 06 47 00";
inline constexpr char TablePacketPrefix[] = "01 10 04 07 00";

} // namespace Frames
