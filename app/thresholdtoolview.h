#pragma once

#include "tools/thresholdtable.h"

#include <QString>

class QComboBox;
class QPlainTextEdit;

// The threshold-table part of the Tool page: the battery model the table is
// made for and the log line under it.
class ThresholdToolView
{
public:
    ThresholdToolView(QComboBox *batteryType, QPlainTextEdit *log);

    // The model code chosen for the table ("RYB" ... "RXA").
    QString batteryType() const;

    // Replaces the log with one line in the given style (red for a refusal,
    // the default look for a written file).
    void showLine(const ThresholdMessage &message);

private:
    QComboBox *m_batteryType = nullptr;
    QPlainTextEdit *m_log = nullptr;
};
