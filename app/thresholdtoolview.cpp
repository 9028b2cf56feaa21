/*
 * Thin wrapper over the Tool page's battery-type combo box and log box, whose pointers it only
 * stores.
 */
#include "app/thresholdtoolview.h"

#include <QComboBox>
#include <QPlainTextEdit>

ThresholdToolView::ThresholdToolView(QComboBox *batteryType, QPlainTextEdit *log)
    : m_batteryType(batteryType), m_log(log)
{
}

QString ThresholdToolView::batteryType() const
{
    return m_batteryType->currentText();
}

void ThresholdToolView::showLine(const ThresholdMessage &message)
{
    m_log->clear();
    m_log->appendPlainText(message.text);
    m_log->setStyleSheet(message.style);
}
