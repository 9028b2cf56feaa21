#include "link/logging.h"

Q_LOGGING_CATEGORY(lcFrames, "linkwise.frames")
Q_LOGGING_CATEGORY(lcExchanges, "linkwise.exchanges")
Q_LOGGING_CATEGORY(lcUpdate, "linkwise.update")
Q_LOGGING_CATEGORY(lcWorkbook, "linkwise.workbook")
Q_LOGGING_CATEGORY(lcWindow, "linkwise.window")
// What an export writes is off unless asked for with
// QT_LOGGING_RULES="linkwise.export.debug=true".
Q_LOGGING_CATEGORY(lcExport, "linkwise.export", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTools, "linkwise.tools")
