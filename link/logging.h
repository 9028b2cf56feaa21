#pragma once

#include <QLoggingCategory>

// The trace of the tool, one category per subject, so that one filter rule
// turns a subject on or off (QT_LOGGING_RULES, QLoggingCategory::setFilterRules):
//   linkwise.frames     every frame sent and received, as hex text
//   linkwise.exchanges  the steps of the protocol sequences
//   linkwise.update     the firmware and table transfer, the server download
//   linkwise.workbook   workbooks read and written
//   linkwise.window     what the window shows of a refresh, its connection
//   linkwise.export     the rows a table export writes (debug off by default)
//   linkwise.tools      the firmware CRC and threshold-table tools
//   linkwise.keyring    the server password's keyring (update/keychainpasswordstore)
// The window shows them all but linkwise.export; linkwise-cli only with
// --verbose (frames).
Q_DECLARE_LOGGING_CATEGORY(lcFrames)
Q_DECLARE_LOGGING_CATEGORY(lcExchanges)
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
Q_DECLARE_LOGGING_CATEGORY(lcWorkbook)
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
Q_DECLARE_LOGGING_CATEGORY(lcExport)
Q_DECLARE_LOGGING_CATEGORY(lcTools)
