#pragma once

#include "health/healthreport.h"
#include "live/configuration.h"
#include "live/systeminfo.h"
#include "platform/outputfile.h"
#include "report/jsonreport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// A support bundle: one zip with everything the maker's support asks for
// after a visit, written the same by the window and linkwise-cli:
//
//   system.json          the overview of the refresh (serial, versions, counts)
//   configuration.json   a configuration snapshot (it can be restored as it is)
//   bms-N.json           BMS N: values, alarms, every cell and temperature
//                        (both passes of a five-module RXA tower)
//   bmu-log.tsv          the first pages of the BMU's log
//   bms-N-log.tsv        the first pages of BMS N's log and its warnings
//   health.json          the health check of what was collected (its findings)
//   traffic.tsv          the traffic log of the collection
//   about.txt            tool version, OS, Qt, the time, what went wrong
//   window.png           the window, when the window made the bundle
//
// Only what the BMU reported and the tool's own words go in: no setting of
// the tool, so never the update server's user or password.
namespace SupportBundle {

struct Contents
{
    QDateTime time; // when the collection started
    SystemInfo system;
    Config::ReadDisplay configuration;
    bool haveConfiguration = false;
    Config::Family family = Config::Family::Unknown;
    BatteryModel batteryModel = BatteryModel::Unknown;
    QVector<Report::BmsReading> bms;      // those read, BMS 1 first
    QVector<Report::HistoryReading> logs; // those read, the BMU's first
    QString traffic;                      // TrafficLog text
    QStringList notes;                    // what did not go to plan (retries, reads given up)
    std::optional<Health::Report> health; // the collection judged (HealthCollection)
    QByteArray windowPng;                 // empty: no picture
};

struct Member
{
    QString name;
    QByteArray bytes;
};

// The about.txt text: the tool, the platform, Qt, the time and the notes.
QString aboutText(const Contents &contents);
// The file name of a BMS's or the BMU's log.
QString logName(int device);
// Every member, in the order above.
QVector<Member> members(const Contents &contents);

// Writes the members into a zip at path through a temporary file that is
// renamed at the end (platform/outputfile.h), so a bundle that failed leaves
// no file (nor a partial one); replace: what may stand at path. False with
// *error when it could not be written.
bool write(const QString &path, const QVector<Member> &members, QString *error,
           Replace replace = Replace::Nothing);

} // namespace SupportBundle
