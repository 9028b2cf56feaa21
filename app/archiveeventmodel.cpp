/*
 * Keeps one battery's filtered event log from an Archive as a table that grows a page at a time.
 * show() resets the model, asks the archive for the filtered count into m_total, and loads the
 * first page. The view then calls canFetchMore/fetchMore, which append pages from nextPage() until
 * m_rows reaches m_total. nextPage takes its offset from m_rows.size(), so rows may only be
 * appended, in order. An archive error or an empty page ends fetching by lowering m_total to the
 * rows held.
 */
#include "app/archiveeventmodel.h"

#include "archive/archive.h"
#include "archive/archiveview.h"

#include <QBrush>
#include <QColor>
#include <QFont>

ArchiveEventModel::ArchiveEventModel(QObject *parent) : QAbstractTableModel(parent) {}

void ArchiveEventModel::show(Archive *archive, const QString &serial, const EventFilter &filter)
{
    beginResetModel();
    m_archive = archive;
    m_serial = serial;
    m_filter = filter;
    // Offset and limit are cleared so the stored filter covers the whole log; nextPage sets both
    // for each page, and filter() hands this unpaged copy out.
    m_filter.offset = 0;
    m_filter.limit = -1;
    m_rows.clear();
    m_error.clear();
    // With no archive the count is 0, so canFetchMore stays false and the archive is never asked.
    m_total = m_archive ? m_archive->eventCount(m_serial, m_filter, &m_error) : 0;
    if (m_error.isEmpty() && m_total > 0)
        m_rows = nextPage();
    endResetModel();
}

void ArchiveEventModel::clear()
{
    beginResetModel();
    m_archive = nullptr;
    m_serial.clear();
    m_filter = EventFilter();
    m_rows.clear();
    m_total = 0;
    m_error.clear();
    endResetModel();
}

QVector<EventRow> ArchiveEventModel::nextPage()
{
    EventFilter page = m_filter;
    // The offset is the number of rows held: with 200-row pages and 400 rows held, this asks for
    // rows 400 to 599.
    page.offset = m_rows.size();
    page.limit = m_pageRows;
    QVector<EventRow> rows = m_archive->events(m_serial, page, &m_error);
    // The archive may have lost records since they were counted (a battery
    // merged away, a file replaced): the log then ends where the rows do,
    // rather than asking again for rows that are not there.
    if (rows.isEmpty() || !m_error.isEmpty())
        m_total = m_rows.size() + rows.size();
    return rows;
}

int ArchiveEventModel::rowCount(const QModelIndex &parent) const
{
    // Flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : m_rows.size();
}

int ArchiveEventModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ArchiveView::EventColumnCount;
}

QVariant ArchiveEventModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const EventRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // value() turns a column past the texts into an empty string rather than failing.
        return ArchiveView::eventTexts(row).value(index.column());
    case Qt::FontRole:
        if (row.isNew) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        break;
    case Qt::BackgroundRole:
        if (row.isNew)
            return QBrush(QColor(0xdc, 0xf5, 0xdc));
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant ArchiveEventModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return ArchiveView::eventHeader().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool ArchiveEventModel::canFetchMore(const QModelIndex &parent) const
{
    // Goes false once nextPage has lowered m_total to the rows held, so the view stops asking.
    return !parent.isValid() && m_archive && m_rows.size() < m_total;
}

void ArchiveEventModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const QVector<EventRow> rows = nextPage();
    // An empty page means nextPage has already set m_total to the rows held, so there is nothing
    // to insert.
    if (rows.isEmpty())
        return;
    // The range is inclusive: 400 rows held plus 200 new inserts rows 400 to 599.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
    m_rows += rows;
    endInsertRows();
}
