#pragma once

#include "platform/outputfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// Writing a table (a header row and rows of cell texts) to a file that a
// spreadsheet application opens, and the names proposed for such files.
//
// ".xls", ".txt" and any other name get tab-separated text in GB2312: every
// cell followed by a tab, lines joined by a single line feed, none after the
// last. Other tools read these files back. A name ending in ".xlsx" gets a
// genuine workbook with the same cells, since a spreadsheet application
// refuses an ".xlsx" file that holds text.

struct TableContent
{
    QStringList header;
    QVector<QStringList> rows;
};

// The lines of the text form, without line feeds.
QStringList tableLines(const TableContent &table);
// The text form: the lines joined by single line feeds.
QString tableText(const TableContent &table);
// Text in GB2312; characters outside its repertoire become the codec's
// replacement character.
QByteArray gb2312Bytes(const QString &text);
// An Office Open XML workbook: first sheet with the header row and the rows,
// every cell as text, columns as wide as their longest text (within limits).
// Empty with a reason in *error when it could not be made.
QByteArray workbookBytes(const TableContent &table, QString *error);
// True for a name that gets a workbook (ends in ".xlsx", any case).
bool isWorkbookPath(const QString &path);
// Writes the file through a temporary file renamed over path at the end
// (platform/outputfile.h): nothing is written when it fails, and *error
// tells why. replace: what may stand at path (a window's save dialog has
// asked about it; the command line replaces with --force only).
bool writeTableFile(const QString &path, const TableContent &table, QString *error,
                    Replace replace = Replace::Nothing);

// Proposed names (a leading slash, to follow the desktop folder) and the time
// stamp they carry ("yyyy-MM-dd HHmmss"). The serial numbers in them come
// from the device: the name after the slash is made safe (safeFileName(),
// platform/platformrules.h).
QString exportTimeText(const QDateTime &when);
// device 0 = BMU, n = BMS n.
QString historyExportName(int device, const QString &bmuSerial, const QString &time);
QString cellsExportName(const QString &bmsName, const QString &bmsSerial, const QString &time);
QString translationExportName(bool bmuLog, const QString &bmuSerial, const QString &time);
// The merged event log of a battery's archive.
QString archiveExportName(const QString &bmuSerial, const QString &time);
