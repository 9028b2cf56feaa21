#pragma once

#include "archive/archivetypes.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

class Archive;

// A battery's merged event log as a table the window scrolls through: the
// archive is asked for the count of the filtered records and then for one
// page of rows at a time as the view scrolls (canFetchMore/fetchMore), so a
// log of a hundred thousand records opens at once and holds only what was
// shown. Records first read in the battery's last visit are bold on a pale
// green, and carry "new" in their last column, so they read without colour.
class ArchiveEventModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int DefaultPageRows = 200;

    explicit ArchiveEventModel(QObject *parent = nullptr);

    // Shows the records of the battery that the filter gives (its offset and
    // limit aside): asks for their count and the first page. archive stays
    // the caller's and must outlive the rows shown (clear() before it goes).
    void show(Archive *archive, const QString &serial, const EventFilter &filter);
    // Shows nothing.
    void clear();

    void setPageRows(int rows) { m_pageRows = qMax(1, rows); }
    // How many records the filter gives in all (fetched or not).
    int total() const { return m_total; }
    // Why the archive could not be read, empty when it could.
    QString error() const { return m_error; }
    const QString &serial() const { return m_serial; }
    const EventFilter &filter() const { return m_filter; }
    const EventRow &rowAt(int row) const { return m_rows.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    // The next page of rows below those held.
    QVector<EventRow> nextPage();

    Archive *m_archive = nullptr;
    QString m_serial;
    EventFilter m_filter;
    QVector<EventRow> m_rows;
    int m_total = 0;
    int m_pageRows = DefaultPageRows;
    QString m_error;
};
