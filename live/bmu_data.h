#pragma once

#include <QByteArray>
#include <QWidget>

class QTextEdit;

// Holder of the overview's status box: shows the BMU's warning bits after a
// refresh. Never shown itself.
class BMU_Data : public QWidget
{
    Q_OBJECT
public:
    explicit BMU_Data(QWidget *parent = nullptr);

    void setEventBox(QTextEdit *box) { m_eventBox = box; }

    // "Normal" in green when no warning bit of the system information block
    // is set, otherwise one red line per set bit, bit 0 first.
    void showWarnings(const QByteArray &block);

private:
    QTextEdit *m_eventBox = nullptr;
};
