#pragma once

#include "health/finding.h"
#include "health/healthinput.h"
#include "health/healthreport.h"
#include "health/healthrules.h"
#include "health/reportcontent.h"
#include "platform/outputfile.h"

#include <QString>
#include <QVector>

// The service report a technician leaves with the customer: one PDF, A4,
// page numbers at the foot, its text selectable.
//
//   page 1        the tool and time, technician and site; the system, the
//                 configuration, every firmware and table version
//   then          the findings (severity as a word and a colour)
//   one page each per BMS that answered: its values, cell and temperature
//                 ranges and its cells chart (highest and lowest marked)
//   last          the events of the log pages read, counted per device
//
// Drawn with Qt's own PDF writer and text document; the cells charts are the
// window's Qwt chart, rendered without being shown. It needs a QApplication
// (the chart is a widget), which may run on the offscreen platform.
namespace Health {

struct ReportOutcome
{
    bool ok = false;
    QString error;
    int pages = 0;
};

// Writes the report to path through the one output writer
// (platform/outputfile.h): whole or not at all, never through a link;
// replace says what may stand at path (a save dialog asked about it: a file
// or a link is replaced).
ReportOutcome writeServiceReport(const QString &path, const ReportContent &content,
                                 Replace replace = Replace::FileOrLink);
// The report of a check, made by this version of the tool at the check's
// time, for the site and the technician named.
ReportOutcome writeServiceReport(const QString &path, const Report &report, const QString &site,
                                 const QString &technician, Replace replace = Replace::FileOrLink);

} // namespace Health
