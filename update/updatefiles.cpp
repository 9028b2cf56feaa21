/*
 * Scans a listing of update file names, picks the newest usable firmware image or parameter table,
 * reads and checks that one file, and cuts it into transfer packets. evaluateFirmware and
 * evaluateParameterTable each walk the listing through the name rules (hasBinSuffix,
 * parseFirmwareName, isUpdateFileName) and record every file passed over as a RejectedFile with
 * its reason. Only the chosen file is read, through the FileReader the caller passes, such as
 * folderReader over dataFolder. Firmware bytes are checked against the CRC text its name carries.
 * A table is Base64- and hex-decoded and keeps its stored CRC for the start check in
 * updateframes.cpp.
 */
#include "update/updatefiles.h"

#include "link/crc.h"
#include "platform/boundedread.h"
#include "update/serverlist.h"

#include <QCryptographicHash>

namespace {

using Colour = UpdateMessage::Colour;

// Shared by two outcomes of evaluateFirmware: no candidate at all, and a chosen file that holds no
// bytes.
const char *const FirmwareMissing = "Please download the Firmware file firstly.";

// Version notices, by target: [0] running older, [1] same main but a higher
// running sub, [2] running main higher.
QString versionNotice(FirmwareTarget target, int kind)
{
    static const char *const bmu[] = {
        "There is new version for BMU Firmware,please update it. ",
        "Please download the new BMU Firmware from server,then update it! ",
        "Please download the new BMU Firmware,then update it! ",
    };
    static const char *const bms[] = {
        "There is new version of BMS Firmware,please update it. ",
        "Please download the new BMS Firmware from server,then update it! ",
        "Please download the new BMS Firmware,then update it! ",
    };
    // kind must be 0, 1 or 2, because the index is not checked; evaluateFirmware calls this only
    // after choosing one of these.
    return QString::fromLatin1(target == FirmwareTarget::Bmu ? bmu[kind] : bms[kind]);
}

// found and expected stay empty for rules that compare nothing, such as NotBin or Empty.
RejectedFile rejection(const QString &fileName, FileRejection reason, const QString &found = QString(),
                       const QString &expected = QString())
{
    return RejectedFile{fileName, reason, found, expected};
}

// A name of four fields whose first is a model the table start frame knows.
bool isTableName(const QString &fileName)
{
    // Separates a table name from the other names that failed firmware parsing:
    // "RXC-TAB-0-1.5.bin" splits into four fields, and RXC has a table model index.
    return hasBinSuffix(fileName) && fileName.split(QLatin1Char('-')).size() == 4 &&
           isUpdateFileName(fileName);
}

// Whether a listed name can be firmware for the target on this system: the
// evaluation takes only names of the target and the model's generation, for
// the section the device does not run now.
RejectedFile firmwareCandidacy(const QString &fileName, const QString &target, const QString &generation,
                               const QString &runningSection)
{
    // The first rule a name breaks gives its reason, so the order of these checks decides what the
    // user is told.
    if (!hasBinSuffix(fileName))
        return rejection(fileName, FileRejection::NotBin);
    const std::optional<FirmwareName> name = parseFirmwareName(fileName);
    // parseFirmwareName only counts fields, so every five-field name gets past here; the name's
    // text is tested next.
    if (!name)
        return rejection(fileName, isTableName(fileName) ? FileRejection::TableNotFirmware
                                                         : FileRejection::NoUpdateName);
    // A five-field name with an unknown target or generation text ends here as NoUpdateName rather
    // than OtherTarget.
    if (!isUpdateFileName(fileName))
        return rejection(fileName, FileRejection::NoUpdateName);
    if (name->target != target)
        return rejection(fileName, FileRejection::OtherTarget, name->target, target);
    if (name->generation != generation)
        return rejection(fileName, FileRejection::OtherGeneration, name->generation, generation);
    // When the device runs section "A", a file with section "A" is refused; only an image for the
    // other section can be written.
    if (name->section == runningSection)
        return rejection(fileName, FileRejection::RunningSection, name->section, runningSection);
    return rejection(fileName, FileRejection::None);
}

} // namespace

QString targetName(FirmwareTarget target)
{
    return target == FirmwareTarget::Bmu ? QStringLiteral("BMU") : QStringLiteral("BMS");
}

QDir dataFolder()
{
    // Resolved against the working directory at each call, so changing the directory moves the
    // folder.
    return QDir(QDir::current().filePath(QStringLiteral("Data")));
}

QStringList listFolder(const QDir &folder)
{
    if (!folder.exists())
        return {};
    // The sorted order matters later: among files of equal version, each evaluation keeps the
    // first one listed.
    return folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

FileReader folderReader(const QDir &folder)
{
    // The lambda captures its own copy of the QDir, so the reader stays usable after the caller's
    // folder object is gone.
    return [folder](const QString &name) {
        // Only the bytes are kept; whatever else readBounded reports is dropped, and a refused
        // read reaches the evaluations as an empty file.
        return readBounded(folder.filePath(name), MaxUpdateFileBytes).bytes;
    };
}

bool hasBinSuffix(const QString &fileName)
{
    // Only the last dot counts: "a.b.bin" passes, while "bin" (no dot) and "x.BIN" fail.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && fileName.mid(dot + 1) == QLatin1String("bin");
}

QString generationCode(BatteryModel model)
{
    if (isHighVoltage(model))
        return QStringLiteral("T3");
    if (isLowVoltage(model))
        return QStringLiteral("T2");
    // The empty string stands for an unknown model; evaluateFirmware tests it with isEmpty.
    return QString();
}

Packets packetise(const QByteArray &bytes)
{
    Packets packets;
    // Worked sizes: 300 bytes give 3 entries (128, 128, 44); 256 bytes give 3 entries, the last
    // empty; 0 bytes give one empty entry.
    const int count = bytes.size() / PacketBytes + 1;
    packets.reserve(count);
    for (int i = 0; i < count; ++i)
        packets.append(bytes.mid(i * PacketBytes, PacketBytes));
    return packets;
}

QString fileCrcText(const QByteArray &bytes)
{
    // The mask keeps 16 bits, then the two digit pairs swap: a text "ABCD" becomes "CDAB". This is
    // the order of a name's crcField and of a table's expectedCrc.
    const QString text = crcHexText(crc16Modbus(bytes) & 0xFFFF);
    return text.mid(2, 2) + text.left(2);
}

QString sha256Text(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool isUpdateFileName(const QString &fileName)
{
    if (!hasBinSuffix(fileName))
        return false;
    const QStringList fields = fileName.split(QLatin1Char('-'));
    // Only the first two fields are tested; the version, section and CRC fields may hold any text.
    if (fields.size() == 5) {
        const bool target = fields[0] == QLatin1String("BMU") || fields[0] == QLatin1String("BMS");
        const bool generation = fields[1] == QLatin1String("T3") || fields[1] == QLatin1String("T2");
        return target && generation;
    }
    if (fields.size() == 4)
        return tableModelIndex(batteryModelFromName(fields[0])) >= 0;
    return false;
}

std::optional<FirmwareName> parseFirmwareName(const QString &fileName)
{
    // The last field keeps its ".bin", which crcField then cuts off.
    const QStringList fields = fileName.split(QLatin1Char('-'));
    if (fields.size() != 5)
        return std::nullopt;
    FirmwareName name;
    name.target = fields[0];
    name.generation = fields[1];
    const QStringList version = fields[2].split(QLatin1Char('.'));
    // value() yields an empty string for a missing part, so "3" reads as 3.0 and "x.y" as 0.0.
    name.main = version.value(0).toInt();
    name.sub = version.value(1).toInt();
    name.section = fields[3];
    // "1FC4.bin" gives "1FC4".
    name.crcField = fields[4].left(4);
    return name;
}

FirmwareEvaluation evaluateFirmware(const QStringList &listing, const FileReader &read, FirmwareTarget target,
                                    BatteryModel model, const RunningFirmware &running)
{
    FirmwareEvaluation result;
    result.target = target;
    const QString generation = generationCode(model);
    // With no generation, every listed name is rejected as UnknownModel, evaluated stays false,
    // and no notices or messages are set.
    if (generation.isEmpty()) {
        for (const QString &fileName : listing)
            result.rejected.append(rejection(fileName, FileRejection::UnknownModel));
        return result;
    }
    result.evaluated = true;

    const QString wanted = targetName(target);
    std::optional<FirmwareName> best;
    for (const QString &fileName : listing) {
        const RejectedFile candidacy = firmwareCandidacy(fileName, wanted, generation, running.section);
        if (candidacy.reason != FileRejection::None) {
            result.rejected.append(candidacy);
            continue;
        }
        const std::optional<FirmwareName> name = parseFirmwareName(fileName);
        // The comparison is strict and starts from 0.0. So a 0.0 version is never chosen, and a
        // tie keeps the earlier file. Sub compares as an integer: 3.10 beats 3.2.
        if (name->main > result.newMain || (name->main == result.newMain && name->sub > result.newSub)) {
            result.newMain = name->main;
            result.newSub = name->sub;
            result.fileName = fileName;
            best = name;
        }
    }
    if (best)
        result.newSection = best->section;
    // A name that passed every rule but carries no version above 0.0 (its
    // version field is no number) is no firmware name either.
    for (const QString &fileName : listing) {
        // Runs only when nothing was chosen; then each name that passed every rule carried version
        // 0.0.
        if (best ||
            firmwareCandidacy(fileName, wanted, generation, running.section).reason != FileRejection::None)
            continue;
        result.rejected.append(rejection(fileName, FileRejection::NoUpdateName));
    }

    result.runningMain = running.main;
    result.runningSub = running.sub;
    // A BMS running 0.0 counts as not reported and gets no notice; the BMU is always compared.
    const bool versionKnown = target == FirmwareTarget::Bmu || running.main != 0 || running.sub != 0;
    if (versionKnown) {
        int kind = -1;
        // Running 2.5 against new 3.1 gives kind 0; 3.4 against 3.2 gives 1; 4.0 against 3.9 gives
        // 2; equal versions give none. With no candidate the new version is 0.0, so any nonzero
        // running version gives kind 2.
        if (running.main < result.newMain || (running.main == result.newMain && running.sub < result.newSub))
            kind = 0;
        else if (running.main == result.newMain && running.sub > result.newSub)
            kind = 1;
        else if (running.main > result.newMain)
            kind = 2;
        if (kind >= 0)
            result.notices.append(UpdateMessage::append(versionNotice(target, kind), Colour::Red));
    }

    // The notices above still stand. With no packets and byteCount 0, armed() stays false.
    if (!best) {
        result.messages.append(UpdateMessage::setText(QString::fromLatin1(FirmwareMissing), Colour::Red));
        return result;
    }

    const QByteArray image = read(result.fileName);
    // The hash is taken before the CRC check, so a file that fails still reports which bytes it
    // held.
    result.sha256 = sha256Text(image);
    // A file that reads as empty (unopenable or over the bound) gives "FFFF", so it fails here
    // unless its name carries "FFFF".
    if (fileCrcText(image) != best->crcField) {
        result.rejected.append(
            rejection(result.fileName, FileRejection::CrcMismatch, fileCrcText(image), best->crcField));
        result.messages.append(UpdateMessage::setText(
            QStringLiteral(
                "The firmware file is incomplete, please delete it from local folder '...//Data', then "
                "re-download a new firmware from server."),
            Colour::Red));
        return result;
    }

    // An empty image still yields one empty packet, but byteCount 0 keeps armed() false.
    result.packets = packetise(image);
    result.byteCount = qint32(image.size());
    if (image.isEmpty()) {
        result.rejected.append(rejection(result.fileName, FileRejection::Empty));
        result.messages.append(UpdateMessage::setText(QString::fromLatin1(FirmwareMissing), Colour::Red));
    } else
        result.messages.append(
            UpdateMessage::setText(QStringLiteral("Load Firmware data successfully."), Colour::Blue));
    return result;
}

ParameterTableFile decodeTableFile(const QByteArray &fileBytes)
{
    QByteArray text = QByteArray::fromBase64(fileBytes);
    // Anything after the first NUL is dropped, so fromHex sees only the text before it.
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    QByteArray bytes = QByteArray::fromHex(text);

    ParameterTableFile content;
    // The last two bytes keep their stored order: a file ending 1F C4 gives "1FC4", the order
    // fileCrcText uses, so checkTableStart can compare the texts directly. With fewer than two
    // bytes, right(2) takes them all and chop leaves data empty.
    content.expectedCrc = QString::fromLatin1(bytes.right(2).toHex().toUpper());
    bytes.chop(2);
    content.data = bytes;
    return content;
}

TableEvaluation evaluateParameterTable(const QStringList &listing, const FileReader &read, BatteryModel model,
                                       int runningMain, int runningSub)
{
    TableEvaluation result;
    // Every evaluation sets the label anew: a table seen for another system
    // or model must not stand for this one.
    result.newLabel = QString::fromLatin1(NoTableLabel);
    // Set only for a well-formed table of this model; the "latest" message depends on it.
    bool tableOnDisk = false;
    const QString runningLabel = QStringLiteral("V%1.%2").arg(runningMain).arg(runningSub);
    // Versions compare as decimal numbers: 1.12 is below 1.5.
    double running = runningLabel.mid(1).toDouble();
    double best = 0;
    // A model not known has no table of its own.
    const QString modelCode = batteryModelName(model);
    // systemVersion keeps the running table's version; running rises as newer files are chosen.
    const double systemVersion = running;
    for (const QString &fileName : listing) {
        // The test sits inside the loop so that each listed name gets its own UnknownModel entry.
        if (modelCode.isEmpty()) {
            result.rejected.append(rejection(fileName, FileRejection::UnknownModel));
            continue;
        }
        if (!hasBinSuffix(fileName)) {
            result.rejected.append(rejection(fileName, FileRejection::NotBin));
            continue;
        }
        const QStringList fields = fileName.split(QLatin1Char('-'));
        if (fields.size() != 4) {
            const std::optional<FirmwareName> firmware = parseFirmwareName(fileName);
            result.rejected.append(
                firmware && isUpdateFileName(fileName)
                    ? rejection(fileName, FileRejection::FirmwareNotTable, firmware->target)
                    : rejection(fileName, FileRejection::NoUpdateName));
            continue;
        }
        if (fields[0] != modelCode) {
            result.rejected.append(isUpdateFileName(fileName)
                                       ? rejection(fileName, FileRejection::OtherModel, fields[0], modelCode)
                                       : rejection(fileName, FileRejection::NoUpdateName));
            continue;
        }
        // Cuts ".bin": "1.5.bin" gives "1.5". qMin keeps a field shorter than four characters from
        // a negative chop.
        const QString versionText = fields[3].chopped(qMin(4, fields[3].size()));
        const double version = versionText.toDouble();
        tableOnDisk = true;
        best = qMax(best, version);
        // The label follows the highest version seen, even when that version is not newer than the
        // running one.
        result.newLabel = QStringLiteral("V%1").arg(best);
        // NotNewer is recorded without a continue; such a file still fails the next test, because
        // running never drops below systemVersion.
        if (version <= systemVersion)
            result.rejected.append(rejection(fileName, FileRejection::NotNewer,
                                             QStringLiteral("V") + versionText, runningLabel));
        // Running 1.2 with files 1.5, 1.3 and 2.0 chooses 1.5 (notice), passes 1.3, then chooses
        // 2.0 (second notice).
        if (version > running) {
            result.fileName = fileName;
            running = version;
            result.notices.append(UpdateMessage::append(
                QStringLiteral("There is new version for parameter table,please update it. "), Colour::Red));
        }
    }

    if (!result.fileName.isEmpty()) {
        const QByteArray bytes = read(result.fileName);
        result.sha256 = sha256Text(bytes);
        const ParameterTableFile content = decodeTableFile(bytes);
        result.data = content.data;
        result.expectedCrc = content.expectedCrc;
        // An undecodable chosen file leaves data empty, so the red download message follows below.
        if (content.data.isEmpty())
            result.rejected.append(rejection(result.fileName, FileRejection::Undecodable));
    }
    // Runs even without data, which yields a single empty packet.
    result.packets = packetise(result.data);

    if (!result.data.isEmpty()) {
        result.messages.append(UpdateMessage::append(
            QStringLiteral("Load parameter table data successfully."), Colour::Unchanged));
        result.messages.last().boxStyle = Colour::Blue;
    } else if (tableOnDisk && runningLabel == result.newLabel) {
        result.messages.append(UpdateMessage::append(QStringLiteral("The parameter table has been latest.")));
        result.messages.last().boxStyle = Colour::Green;
    } else {
        result.messages.append(
            UpdateMessage::append(QStringLiteral("Please download the parameter table file firstly.")));
        result.messages.last().boxStyle = Colour::Red;
    }
    return result;
}

int tableModelIndex(BatteryModel model)
{
    switch (model) {
    case BatteryModel::RXC:
    case BatteryModel::RYB:
        return 0;
    case BatteryModel::RXB:
    case BatteryModel::RYC:
        return 1;
    case BatteryModel::RXA:
    case BatteryModel::RYA:
        return 2;
    case BatteryModel::Unknown:
        break;
    }
    return -1;
}
