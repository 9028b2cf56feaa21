#include "app/translationview.h"

#include <QMessageBox>
#include <QPalette>
#include <QStackedWidget>
#include <QTableWidget>

TranslationView::TranslationView(QTableWidget *bmuTable, QTableWidget *bmsTable, QStackedWidget *pages)
    : m_bmu(bmuTable), m_bms(bmsTable), m_pages(pages)
{
}

QTableWidget *TranslationView::table(LogDevice device) const
{
    switch (device) {
    case LogDevice::Bmu:
        return m_bmu;
    case LogDevice::Bms:
        return m_bms;
    case LogDevice::None:
        break;
    }
    return nullptr;
}

void TranslationView::showDevice(LogDevice device)
{
    if (device == LogDevice::Bmu)
        m_pages->setCurrentIndex(0);
    else if (device == LogDevice::Bms)
        m_pages->setCurrentIndex(1);
}

void TranslationView::showRows(LogDevice device, const TextRows &rows)
{
    QTableWidget *t = table(device);
    if (!t)
        return;
    // Items only: the header labels stay. A BMS row whose code has fewer
    // detail columns than the row before it would otherwise show that row's
    // details.
    t->clearContents();
    t->setRowCount(rows.size());
    const int columns = t->columnCount();
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList &cells = rows.at(r);
        for (int c = 0; c < cells.size() && c < columns; ++c)
            t->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    t->resizeRowsToContents();
    t->setAlternatingRowColors(true);
    t->setPalette(QPalette(QColor(Qt::gray)));
}

void TranslationView::clear(LogDevice device)
{
    if (QTableWidget *t = table(device))
        t->clear(); // items and header labels; the counts stay
}

void TranslationView::warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Apply, parent);
    box.exec();
}
