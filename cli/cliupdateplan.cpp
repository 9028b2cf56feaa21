/*
 * Turns one named update file into a plan or a refusal by running the window's evaluation and
 * start check on a listing that holds only that file. planUpdate takes the firmware path or the
 * table path and keeps the box lines each step leaves. A refusal's sentence comes first from a
 * rejection of the file itself (rejectionText), then from firmwareRefusalText or the table's CRC
 * and size sentences, and otherwise from the window's own lines. A refused plan carries no start
 * frame and no packets.
 */
#include "cli/cliupdateplan.h"

#include "update/refreshevaluation.h"
#include "update/updatemessage.h"

namespace Cli {

namespace {

// The lines a list of box instructions leaves, as the window's box shows them.
QStringList linesOf(const UpdateMessages &messages, QStringList lines = QStringList())
{
    // Each message is applied to the lines in order, so a later instruction can change what an
    // earlier one left. The start check's lines begin from an empty list, not from the
    // evaluation's lines.
    for (const UpdateMessage &m : messages)
        applyToLines(lines, m);
    return lines;
}

QString familyOfGeneration(const QString &generation)
{
    if (generation == QLatin1String("T3"))
        return QStringLiteral("high-voltage");
    if (generation == QLatin1String("T2"))
        return QStringLiteral("low-voltage");
    return QStringLiteral("unknown");
}

QString versionText(int main, int sub)
{
    return QStringLiteral("V%1.%2").arg(main).arg(sub);
}

// The window's lines of a start refusal, after the file's name.
QString windowRefusal(const QString &fileName, const QStringList &lines)
{
    QStringList said = lines;
    // Empty lines are dropped before joining, so blank box lines leave no double spaces: lines
    // "A", "", "B" give "file.bin: A B".
    said.removeAll(QString());
    return QStringLiteral("%1: %2").arg(fileName, said.join(QLatin1Char(' ')).trimmed());
}

// A firmware image the evaluation took but the start check refused: the
// versions are what the user can act on.
QString firmwareRefusalText(const FirmwareEvaluation &image, UpdateRefusal refusal, const QStringList &lines)
{
    const QString device = targetName(image.target);
    const QString file = versionText(image.newMain, image.newSub);
    const QString running = versionText(image.runningMain, image.runningSub);
    // Refusals that have no sentence of their own fall to the default case, which repeats the
    // window's box lines after the file name.
    switch (refusal) {
    case UpdateRefusal::AlreadyLatest:
        return QStringLiteral("%1 is version %2, the version the %3 runs already.")
            .arg(image.fileName, file, device);
    case UpdateRefusal::OlderSub:
        return QStringLiteral("%1 is version %2, older than the %3 the %4 runs.")
            .arg(image.fileName, file, running, device);
    case UpdateRefusal::NoRunningVersion:
        return QStringLiteral("The %1 reported no running version, so %2 cannot be compared with it; check "
                              "the communication between BMU and BMS.")
            .arg(device, image.fileName);
    case UpdateRefusal::VersionTooLarge:
        return QStringLiteral("%1 is version %2: the start frame carries versions up to 255.255.")
            .arg(image.fileName, file);
    case UpdateRefusal::TooManyPackets:
        return QStringLiteral("%1 needs %2 packets; a transfer counts at most %3.")
            .arg(image.fileName)
            .arg(image.packets.size())
            .arg(MaxPackets);
    default:
        return windowRefusal(image.fileName, lines);
    }
}

} // namespace

QString rejectionText(const RejectedFile &file)
{
    const QString &name = file.fileName;
    switch (file.reason) {
    // None leaves the switch and yields an empty string, as does any value the switch does not
    // list.
    case FileRejection::None:
        break;
    case FileRejection::NotBin:
        return QStringLiteral("%1 is no update file: its name does not end in \".bin\".").arg(name);
    case FileRejection::NoUpdateName:
        return QStringLiteral(
                   "%1 is named as no update file: firmware is named "
                   "TARGET-GENERATION-MAIN.SUB-SECTION-CRC.bin (BMU or BMS, T3 or T2), a parameter "
                   "table MODEL-TAB-INDEX-MAIN.SUB.bin.")
            .arg(name);
    case FileRejection::TableNotFirmware:
        return QStringLiteral("%1 is a parameter table, not firmware: send it with \"update table\".")
            .arg(name);
    case FileRejection::FirmwareNotTable:
        return QStringLiteral(
                   "%1 is %2 firmware, not a parameter table: send it with \"update firmware %3\".")
            .arg(name, file.found, file.found.toLower());
    case FileRejection::OtherTarget:
        return QStringLiteral("%1 is %2 firmware, not %3 firmware: send it with \"update firmware %4\".")
            .arg(name, file.found, file.expected, file.found.toLower());
    case FileRejection::OtherGeneration:
        return QStringLiteral("%1 is %2 firmware (%3 systems); this system is %4 and runs %5.")
            .arg(name, file.found, familyOfGeneration(file.found), familyOfGeneration(file.expected),
                 file.expected);
    case FileRejection::UnknownModel:
        return QStringLiteral("The system reports a battery type the update checks do not know, so %1 "
                              "cannot be checked against it.")
            .arg(name);
    case FileRejection::RunningSection:
        return QStringLiteral("%1 is for section %2, the section the device runs now; an update goes to "
                              "the other section.")
            .arg(name, file.found);
    case FileRejection::CrcMismatch:
        return QStringLiteral("%1 is damaged or incomplete: its bytes give the CRC %2, its name says %3. "
                              "Download it again.")
            .arg(name, file.found, file.expected);
    case FileRejection::Empty:
        return QStringLiteral("%1 is empty.").arg(name);
    case FileRejection::OtherModel:
        return QStringLiteral("%1 is a parameter table for %2 batteries; this system is %3.")
            .arg(name, file.found, file.expected);
    case FileRejection::NotNewer:
        return QStringLiteral("%1 holds table version %2, not above the %3 the system runs.")
            .arg(name, file.found, file.expected);
    case FileRejection::Undecodable:
        return QStringLiteral("%1 holds no parameter table: its text does not decode to table bytes.")
            .arg(name);
    }
    return QString();
}

UpdatePlan planUpdate(const QString &fileName, const FileReader &read, UpdateKind kind,
                      const SystemInfo &system, BatteryModel model)
{
    const QStringList listing{fileName};
    UpdatePlan plan;
    UpdateRefusal refusal = UpdateRefusal::None;
    QVector<RejectedFile> rejected;
    // Any kind other than Table is firmware, and only BmsFirmware targets the BMS. BMU firmware is
    // the remaining case.
    if (kind != UpdateKind::Table) {
        const FirmwareTarget target =
            kind == UpdateKind::BmsFirmware ? FirmwareTarget::Bms : FirmwareTarget::Bmu;
        // The running version comes from the refreshed system for this target, and the version
        // refusals of the start check compare against it.
        const FirmwareEvaluation e =
            evaluateFirmware(listing, read, target, model, runningFirmware(system, target));
        plan.evaluation = linesOf(e.messages);
        const FirmwareStart start = checkFirmwareStart(e, target, model);
        plan.lines = linesOf(start.messages);
        refusal = start.refusal;
        rejected = e.rejected;
        plan.startFrame = start.startFrame;
        plan.packets = start.packets;
        // A rejected file's sentence is set after both branches and replaces this one, so a
        // refusal text is built here only when nothing was rejected.
        if (rejected.isEmpty() && refusal != UpdateRefusal::None)
            plan.reason = firmwareRefusalText(e, refusal, plan.lines);
    } else {
        // The table is evaluated against the model and table version the system reports, while the
        // start check uses the session's model. A difference between the two models can therefore
        // refuse the table here.
        const TableEvaluation e =
            evaluateParameterTable(listing, read, system.batteryModel, system.tableMajor, system.tableMinor);
        plan.evaluation = linesOf(e.messages);
        const TableStart start = checkTableStart(e, model);
        plan.lines = linesOf(start.messages);
        refusal = start.refusal;
        // A start check that refused nothing but built no frame still counts as a refusal, so a
        // plan never passes with an empty start frame.
        if (refusal == UpdateRefusal::None && start.startFrame.isEmpty())
            refusal = UpdateRefusal::NoTableData;
        rejected = e.rejected;
        plan.startFrame = start.startFrame;
        plan.packets = e.packets;
        // A corrupt table of the full TableLength means its stored CRC disagrees with its bytes.
        // Any other length is reported as a size error that gives both counts.
        if (rejected.isEmpty() && refusal == UpdateRefusal::TableCorrupt)
            plan.reason =
                e.data.size() == TableLength
                    ? QStringLiteral("%1 is damaged: its table bytes do not give the CRC it stores. "
                                     "Download it again.")
                          .arg(fileName)
                    : QStringLiteral("%1 holds %2 table bytes; a parameter table has %3.")
                          .arg(fileName)
                          .arg(e.data.size())
                          .arg(TableLength);
        else if (rejected.isEmpty() && refusal != UpdateRefusal::None)
            plan.reason = windowRefusal(fileName, plan.lines.isEmpty() ? plan.evaluation : plan.lines);
    }
    // A plan is refused on either a start refusal or any rejected file. Only the first rejection
    // is put into words.
    plan.refused = refusal != UpdateRefusal::None || !rejected.isEmpty();
    if (!rejected.isEmpty())
        plan.reason = rejectionText(rejected.first());
    // Clearing the frame and packets here means a caller that looks only at startFrame or packets
    // still sends nothing for a refused file.
    if (plan.refused) {
        plan.startFrame.clear();
        plan.packets.clear();
    }
    return plan;
}

} // namespace Cli
