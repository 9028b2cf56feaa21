#include "link/logging.h"

Q_LOGGING_CATEGORY(lcFrames, "linkwise.frames")
Q_LOGGING_CATEGORY(lcExchanges, "linkwise.exchanges")
Q_LOGGING_CATEGORY(lcUpdate, "linkwise.update")
Q_LOGGING_CATEGORY(lcWorkbook, "linkwise.workbook")
