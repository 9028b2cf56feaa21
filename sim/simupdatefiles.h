#pragma once

#include "sim/simprofile.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Update files made for a simulated battery, so that the Update page can be
// tried end to end without a server: a BMU firmware image, a BMS firmware
// image and a parameter table, each one step newer than what the profile
// runs, named and built the way the Update page reads them (see
// update/updatefiles.h):
//
//   BMU-<generation>-<main>.<sub>-<section>-<CRC>.bin   for the section not running,
//   BMS-<generation>-<main>.<sub>-<section>-<CRC>.bin   one sub version above it
//   <model>-TAB-<model index>-<main>.<sub>.bin          1068 bytes, the version in
//                                                       bytes 1057 and 1059
//
// The model code and its generation follow from the profile's battery type
// code and family as the refresh reports them. The images hold a text that
// names them, then a filler pattern; the simulator takes any bytes.

struct SimUpdateFile
{
    QString name;
    QByteArray bytes; // the file's content
};

// A version as the files carry it: main and sub, each 0..255.
struct SimVersion
{
    int main = 0;
    int sub = 0;
};

// The version after `running` for firmware: one sub version up, or the next
// main version when the sub version is at its largest.
SimVersion nextFirmwareVersion(SimVersion running);
// The version after `running` for a parameter table. Table versions compare
// as decimal numbers ("1.10" is below "1.9"), so the sub version goes up only
// while the text stays above the running one; otherwise the main version does.
SimVersion nextTableVersion(SimVersion running);

// The BMU firmware, the BMS firmware and the parameter table, in that order.
// Empty for a profile without a name (an unknown one).
QVector<SimUpdateFile> simUpdateFiles(const SimProfile &profile);

// Writes simUpdateFiles(profile) into folder, which is made when missing.
// False, with the reason in *error, when a file cannot be written.
bool writeSimUpdateFiles(const SimProfile &profile, const QString &folder, QString *error = nullptr);
