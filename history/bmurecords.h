#pragma once

#include "history/historypage.h"

#include <QByteArray>
#include <QString>

// BMU event records.
//
// The live page decoder shows every record as date, code, event name and the
// raw data bytes; it is the same for every battery family. The detail
// decoders turn the code and data bytes of a log row translated from a
// workbook into the "Details" text, made of fragments "| ... |".

// One row per record of the page (20 for a full page, empty records
// included): date, code text, event name, data bytes in hex.
// serialNumber is the BMU serial number shown on the overview: an HV system
// (serial beginning with "T03") logs warnings appearing and disappearing
// under code 2, an LV system logs a status record.
TextRows decodeBmuHistoryPage(const QByteArray &page, const QString &serialNumber);

// Code text of a live BMU record: decimal, with 0, 1, 2, 4, 5, 6, 7 written
// with two digits.
QString bmuCodeText(int code);

// Event name of a live BMU record; d0 is the first data byte.
QString bmuEventName(int code, uint d0, bool hvSerial);

// The fault reason of an HV BMU "Events appear" record (d1), as its details
// fragment shows it ("| Cell Voltage too Low |"); "| Not defined |" above 24.
QString bmuFaultReasonHv(uint reason);

// Details of a "Tessel HV" BMU log row (two- and four-byte fields high byte
// first). Empty data gives an empty text.
QString decodeBmuDetailsHv(int code, const QByteArray &data);

// Details of a "Tessel LV" BMU log row. Empty data gives an empty text.
QString decodeBmuDetailsLv(int code, const QByteArray &data);

// The LV status block (codes 2, 112, 116, 118; two-byte fields low byte
// first). Empty data gives an empty text.
QString formatStatusBlockLv(const QByteArray &data);
