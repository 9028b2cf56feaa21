/*
 * Fills the status text box from a system information block: the warning word at its fixed
 * position is turned into one text line per set bit and shown in red, or a green "Normal" is shown
 * when no bit is set.
 */
#include "live/bmu_data.h"

#include "live/sysinfo.h"

#include <QColor>
#include <QTextEdit>

BMU_Data::BMU_Data(QWidget *parent) : QWidget(parent)
{
    hide();
}

void BMU_Data::showWarnings(const QByteArray &block)
{
    // Until setEventBox() has given a box, every call does nothing.
    if (!m_eventBox)
        return;
    m_eventBox->clear();
    const QStringList lines = SysInfo::warningLines(SysInfo::wordAt(block, SysInfo::Warnings));
    if (lines.isEmpty()) {
        m_eventBox->setTextColor(QColor(QStringLiteral("green")));
        m_eventBox->append(QStringLiteral("Normal"));
        return;
    }
    m_eventBox->setTextColor(QColor(QStringLiteral("red")));
    for (const QString &line : lines)
        m_eventBox->append(line);
}
