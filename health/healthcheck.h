#pragma once

#include "health/finding.h"
#include "health/healthinput.h"
#include "health/healthrules.h"

#include <QVector>

// The health check: what a collection read, judged by the rules' levels,
// gives findings in their stable order (see finding.h). A pure function of
// its input: the same collection and rules always give the same findings.
//
//   cell-spread           highest - lowest cell of each BMS, and across the
//                         system when the extremes lie in different BMS
//   cell-outlier          each cell too far from its BMS's median
//   temperature-high/-low the hottest and the coldest sensor of each BMS
//   temperature-spread    hottest - coldest sensor of each BMS
//   sensor-implausible    a sensor outside the plausible range, or absent
//                         (0x00 while its BMS's own coldest reading is above
//                         0 C); such a sensor takes no part in the others
//   soc-spread            highest - lowest SOC between the BMS
//   bms-firmware-mismatch a tower on other firmware (or other threshold
//                         tables) than most of the towers
//   bms-missing           each BMS the system or its configuration counts
//                         that did not answer
//   alarm-active          each warning bit of the system (a warning), each
//                         warning bit of a BMS at its highest level (levels 1
//                         and 2 warnings, level 3 a protection: a fault) and
//                         each fault code bit (a fault)
//   event-repeated        the same protection or fault event (logevents.h)
//                         often enough in the pages read
//   update-available      a newer firmware or table in Data (a note)
namespace Health {

QVector<Finding> check(const Input &input, const Rules &rules);

} // namespace Health
