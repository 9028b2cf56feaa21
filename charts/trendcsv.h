#pragma once

#include "charts/trendsample.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// The CSV form of a monitoring session: UTF-8, one header row, one sample
// per row, comma-separated, rows ended by a line feed.
//
//   Time,SOC(%),Bat_V (V),Current(A),Power(W),Cell_Max_V(mV),Cell_Min_V(mV),
//   Cell_Max_T(℃),Cell_Min_T(℃),Warnings
//   2026-12-13T09:30:05+01:00,85,51.20,-10.0,512.00,3312,3300,25,-3,0x0003
//
// Times are ISO 8601 local times to the second with their UTC offset. Numbers
// use a full stop whatever the locale: SOC with one decimal, voltage and power
// with two, current with one. The warning words are four hexadecimal digits
// each after "0x", separated by blanks.
namespace TrendCsv {

QString header();
QString row(const TrendSample &sample);

struct ReadResult
{
    QVector<TrendSample> samples;
    QString error;              // empty when the whole text was read
    int errorLine = 0;          // 1-based line of the error
    bool truncatedTail = false; // a last row without its line feed was left out
    bool ok() const { return error.isEmpty(); }
};

// Reads a recording. The header must be ours (a UTF-8 byte order mark before
// it is allowed). A last row without its line feed is what a crash in the
// middle of writing leaves: when it does not parse it is left out and
// reported as truncatedTail; any other bad row is an error.
ReadResult parse(const QByteArray &data);
// The most of a recording that is read: a sample every 3 s for two months.
constexpr qint64 MaxFileBytes = 256 * 1024 * 1024;
ReadResult readFile(const QString &path);

} // namespace TrendCsv
