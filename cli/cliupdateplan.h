#pragma once

#include "live/batterymodel.h"
#include "live/systeminfo.h"
#include "update/updatefiles.h"
#include "update/updateframes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The window's checks on the one update file a command line names, as if it
// were the only file of the Data folder: its name, target, model and
// generation, its CRC, the versions and the sizes the frames can carry.
//
// The window scans a whole folder and says "Please download the Firmware
// file firstly." when none fits; the user of the command line named the
// file, so a refusal says which rule it broke and why.
namespace Cli {

struct UpdatePlan
{
    bool refused = false;
    QString reason;         // why, when refused: one or two sentences naming the file
    QStringList evaluation; // the update box's lines after the evaluation, as the window shows them
    QStringList lines;      // the box's lines after the start check
    QByteArray startFrame;
    Packets packets;
};

// kind: the firmware of the BMU or the BMS, or a parameter table. system and
// model: what the refresh reported (the table is chosen for the model the
// system reports, then checked against the one the session works with).
UpdatePlan planUpdate(const QString &fileName, const FileReader &read, UpdateKind kind,
                      const SystemInfo &system, BatteryModel model);

// One rejected file in the command line's words.
QString rejectionText(const RejectedFile &file);

} // namespace Cli
