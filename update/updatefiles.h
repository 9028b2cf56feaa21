#pragma once

#include "live/batterymodel.h"
#include "update/updatemessage.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

// The update files of the Data folder: firmware images for the BMU and the
// BMS, named TARGET-GENERATION-MAIN.SUB-SECTION-CRC.bin, and parameter
// (threshold) tables, named MODEL-TAB-INDEX-MAIN.SUB.bin, holding one line of
// Base64 text that decodes to hex digit pairs: the table bytes and their CRC.

enum class FirmwareTarget
{
    Bmu = 0,
    Bms = 1
};

// "BMU" or "BMS", the text of the firmware-type selector.
QString targetName(FirmwareTarget target);

// Reads a file of the Data folder by name; a file that cannot be opened reads
// as empty.
using FileReader = std::function<QByteArray(const QString &name)>;

// The Data folder: "Data" in the working directory. Scans and downloads use
// the same folder.
QDir dataFolder();

// The file names of a folder as a scan sees them: files only, no hidden ones,
// sorted by name ignoring case. A missing folder lists nothing.
QStringList listFolder(const QDir &folder);

// Reads files of the given folder, each within MaxUpdateFileBytes
// (update/serverlist.h: what the transfer can send, and a margin); a larger
// file, a folder, a device or a pipe reads as empty.
FileReader folderReader(const QDir &folder);

// True for "bin" after the last dot, compared case-sensitively.
bool hasBinSuffix(const QString &fileName);

// High-voltage models (RXA, RXB, RXC) run generation "T3" firmware, low-voltage
// models (RYA, RYB, RYC) "T2"; a model not known has no generation.
QString generationCode(BatteryModel model);

// The bytes one transfer packet carries at most.
constexpr int PacketBytes = 128;

// The 128-byte packets of a transfer, as bytes.
using Packets = QVector<QByteArray>;

// Cuts bytes into the 128-byte packets of the transfer. There are
// size / 128 + 1 entries, so an exact multiple of 128 (and an empty input)
// ends with an empty entry: the transfer sends it as a packet of length 0.
Packets packetise(const QByteArray &bytes);

// The CRC-16/Modbus of a file as its name carries it: four upper-case hex
// digits with the low byte's pair first (CRC 0xC41F is written "1FC4"). An
// empty file gives "FFFF".
QString fileCrcText(const QByteArray &bytes);

// The SHA-256 of a file as lower-case hex text (64 digits). The update path
// never checks it against anything the server says: it tells a technician
// which bytes a file holds, and shows when a file of a known name changes.
QString sha256Text(const QByteArray &bytes);

// True for the names the update path can use: a firmware name (five fields,
// target BMU or BMS, generation T3 or T2) or a parameter-table name (four
// fields, a model code the table start frame knows), each ending in ".bin".
bool isUpdateFileName(const QString &fileName);

// The five fields of a firmware file name. main and sub are the two parts of
// the version read as decimal numbers (0 when unreadable); crcField is the
// first four characters of the fifth field.
struct FirmwareName
{
    QString target;
    QString generation;
    int main = 0;
    int sub = 0;
    QString section;
    QString crcField;
};

// Splits a name at "-"; anything but exactly five fields is not a firmware name.
std::optional<FirmwareName> parseFirmwareName(const QString &fileName);

// Why a file the evaluation looked at was not the one it chose. A check of
// one named file (the command line's) tells the user which rule the file
// broke; the window, which scans a whole folder, keeps its own texts.
enum class FileRejection
{
    None,
    NotBin,           // the name does not end in ".bin"
    NoUpdateName,     // the name follows neither the firmware nor the table pattern
    TableNotFirmware, // a parameter table offered as firmware
    FirmwareNotTable, // a firmware image offered as a parameter table
    OtherTarget,      // firmware of the other device (BMS for the BMU or the reverse)
    OtherGeneration,  // firmware of the other family (T2 for an HV system or the reverse)
    UnknownModel,     // the system's battery model is not known, so no file fits it
    RunningSection,   // firmware for the section the device runs now
    CrcMismatch,      // the bytes do not give the CRC the name carries
    Empty,            // the file holds nothing
    OtherModel,       // a table of another battery model
    NotNewer,         // a table not above the version running
    Undecodable       // a table whose text decodes to no table bytes
};

// A file passed over and why. found and expected hold what the file says and
// what the system needs, where the rule compares two values (targets,
// generations, sections, CRC texts, models, "V1.2" versions); a firmware
// image offered as a table has its target in found.
struct RejectedFile
{
    QString fileName;
    FileRejection reason = FileRejection::None;
    QString found;
    QString expected;
};

// What the BMU reported for the selected target at the last refresh.
struct RunningFirmware
{
    int main = 0;
    int sub = 0;
    QString section; // "A" or "B", the section running now
};

// The result of evaluating the firmware files for one target.
struct FirmwareEvaluation
{
    bool evaluated = false; // false: the model code has no generation; nothing was done
    FirmwareTarget target = FirmwareTarget::Bmu;
    QString fileName; // the chosen file, empty when there is no candidate
    QString sha256;   // of the chosen file's bytes, empty without one
    int newMain = 0;
    int newSub = 0;
    QString newSection; // section field of the chosen file, empty without one
    int runningMain = 0;
    int runningSub = 0;
    UpdateMessages notices;  // for the overview's status box
    UpdateMessages messages; // for the update tab's box
    // The armed image: filled only when the chosen file passed its CRC check
    // and is not empty. A failed check or no candidate leaves nothing armed,
    // so an older load can never be sent under the new file's labels.
    Packets packets;
    qint32 byteCount = 0;
    // The listed files passed over, in listing order, and the chosen file
    // when its bytes failed.
    QVector<RejectedFile> rejected;

    bool armed() const { return byteCount > 0 && !packets.isEmpty(); }
};

// Chooses, checks and packetises the newest firmware file for the target
// among the listed names (the candidates are files of the target and the
// model's generation for the section not running now).
FirmwareEvaluation evaluateFirmware(const QStringList &listing, const FileReader &read, FirmwareTarget target,
                                    BatteryModel model, const RunningFirmware &running);

// The result of evaluating the parameter-table files.
// What the new-table label shows when no table of the model is on disk.
constexpr const char *NoTableLabel = "V0.0";

struct TableEvaluation
{
    QString fileName;        // the chosen file, empty when none is newer than the running table
    QString sha256;          // of the chosen file's bytes, empty without one
    QString newLabel;        // "V%1" of the highest version seen, or NoTableLabel
    UpdateMessages notices;  // one per file newer than all before it
    UpdateMessages messages; // for the update tab's box
    QByteArray data;         // decoded table bytes without the stored CRC
    QString expectedCrc;     // the stored CRC bytes as four upper-case hex digits, stored order
    Packets packets;
    QVector<RejectedFile> rejected; // as for firmware
};

// The decoded content of a table file: Base64 text of hex digit pairs, the
// last two bytes being the CRC of the others, low byte first.
struct ParameterTableFile
{
    QByteArray data;
    QString expectedCrc;
};
ParameterTableFile decodeTableFile(const QByteArray &fileBytes);

// Chooses the newest table of the model above the running version (main and
// sub as the overview shows them, "V%1.%2"), decodes and packetises it.
// The new-version label shows the highest version among the model's table
// files, or NoTableLabel when there is none; "The parameter table has been
// latest." needs a table file of the model on disk.
TableEvaluation evaluateParameterTable(const QStringList &listing, const FileReader &read, BatteryModel model,
                                       int runningMain, int runningSub);

// Model index of the table start frame: 0 large (RXC, RYB), 1 medium (RXB,
// RYC), 2 small (RXA, RYA); -1 for a model not known.
int tableModelIndex(BatteryModel model);
