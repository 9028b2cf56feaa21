#pragma once

#include "charts/barchartmodel.h"
#include "health/finding.h"
#include "health/healthinput.h"
#include "health/healthrules.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// What the service report says, as texts: the pure part of the report. The
// PDF (servicereport.h) lays these out and draws the cells charts.
namespace Health {

struct ReportHeader
{
    QString tool = QStringLiteral("Linkwise Plus");
    QString toolVersion;
    QDateTime time; // when the collection was made
    QString technician;
    QString site;
};

// A list of "label: value" lines.
using Facts = QVector<QPair<QString, QString>>;

struct ReportTable
{
    QStringList header;
    QVector<QStringList> rows;
};

struct BmsSection
{
    int number = 0;
    QString serial;
    Facts facts;              // SOC, SOH, voltages, current, extremes
    CellsChartInput chart;    // sensors that are no readings left out of its range
    QString cellRange;        // "3082 mV (module 5 cell 141) .. 3221 mV (module 2 cell 40)"
    QString temperatureRange; // the same for the plausible sensors
    QStringList findings;     // the texts of the findings of this BMS
};

struct EventSummary
{
    QString device; // "BMU", "BMS 1"
    int pages = 0;
    ReportTable problems; // Protection or fault, Kind, Count, First, Last (logevents.h)
    ReportTable counts;   // Event, Count: every record by its history-table name
};

struct ReportContent
{
    QString title; // "Service report"
    Facts header;  // tool, time, technician, site
    Facts system;  // serial, family, type, counts, SOC, SOH, voltage, current...
    QString currentNote;
    Facts configuration;
    ReportTable versions; // Device, Running, Section A, Section B, Tables
    ReportTable findings; // Severity, Code, Where, Finding, What to do
    QVector<Severity> findingSeverities;
    QVector<BmsSection> bms; // those that answered
    QVector<int> missingBms;
    QVector<EventSummary> events;
};

// rules: those the findings were made with (they tell which sensors are
// readings).
ReportContent reportContent(const ReportHeader &header, const Input &input, const QVector<Finding> &findings,
                            const Rules &rules);

} // namespace Health
