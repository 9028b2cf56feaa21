#include "app/archiveeventmodel.h"
#include "app/archivepage.h"
#include "archive/archive.h"
#include "archive/archiveview.h"
#include "sheet/workbookreader.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <ctime>
#include <functional>
#include <memory>

// The window's Archive page against a real SQLite archive that the library
// wrote in the test: two visits of a battery with its BMU's and two towers'
// logs. What the page shows is checked against the test's own account of the
// records it recorded (device, code, date, whether the last visit read them
// first), not against the archive's queries.
class TstArchivePage : public QObject
{
    Q_OBJECT

    // One record as the test made it.
    struct Made
    {
        int device;
        int code;
        QDateTime at;
        bool isNew;
    };

    QTemporaryDir m_dir;
    QString m_path;
    QString m_location;
    std::unique_ptr<QWidget> m_window;
    ArchivePage *m_page = nullptr;
    QVector<Made> m_made; // in the merged log's order: by device, newest first
    QString m_exported;

    static QString serial() { return QStringLiteral("T03RXA2405150017"); }

    // Record n of a device: one an hour from the start of 2024, a code that
    // walks through 0..39, data bytes that differ from record to record.
    static QDateTime madeTime(int n)
    {
        return QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n * 3600LL);
    }
    static int madeCode(int device, int n) { return (n * 7 + device * 3) % 40; }
    static QByteArray record(int device, int n)
    {
        QByteArray r(30, '\0');
        const QDateTime t = madeTime(n);
        r[0] = char(madeCode(device, n));
        r[1] = char(t.date().year() - 2000);
        r[2] = char(t.date().month());
        r[3] = char(t.date().day());
        r[4] = char(t.time().hour());
        r[5] = char(t.time().minute());
        r[6] = char(t.time().second());
        quint32 x = quint32(device * 100003 + n) * 2654435761u + 11u;
        for (int i = 7; i < 30; ++i) {
            x = x * 1664525u + 1013904223u;
            r[i] = char(x >> 24);
        }
        return r;
    }
    // Page p of a reading of a log of `size` records, newest first, erased
    // beyond its oldest.
    static QByteArray page(int device, int size, int p)
    {
        QByteArray out;
        for (int k = 0; k < 20; ++k) {
            const int n = size - 1 - p * 20 - k;
            out += n >= 0 ? record(device, n) : QByteArray(30, char(0xFF));
        }
        return out;
    }
    static void readLog(Archive &archive, const ArchiveVisit &visit, int device, int size, int pages)
    {
        for (int p = 0; p < pages; ++p) {
            const ArchiveResult r = archive.recordHistoryPage(visit, device, p, page(device, size, p));
            QVERIFY2(r.ok, qPrintable(r.warning));
        }
    }

    static SystemFacts facts(const QString &bmuFirmware)
    {
        SystemFacts f;
        f.serial = serial();
        f.family = QStringLiteral("HV");
        f.batteryType = QStringLiteral("RXA");
        f.bmuFirmware = bmuFirmware;
        f.bmsFirmware = QStringLiteral("V3.8-A");
        f.tableVersion = QStringLiteral("V5.0");
        f.bmsCount = 2;
        f.moduleCount = QStringLiteral("5");
        return f;
    }
    static BmsFacts tower(int number, const QString &serialNumber)
    {
        return {number, serialNumber, QStringLiteral("V3.8-A"), QStringLiteral("A1"), QStringLiteral("B1")};
    }

    // A visit's refresh, configuration and BMS reads (BMS 1 always the same
    // tower, BMS 2 the one given).
    static ArchiveVisit visit(Archive &archive, const QDateTime &at, const QString &bmuFirmware,
                              const QString &bms2Serial)
    {
        const ArchiveVisit v = ArchiveVisit::begin(QStringLiteral("1.4.0"), at);
        const bool ok = archive.recordSystem(v, facts(bmuFirmware)).ok &&
                        archive.recordConfiguration(v, {0x0025, 0x0201, 0x0100}).ok &&
                        archive.recordBms(v, tower(1, QStringLiteral("B1-0001"))).ok &&
                        archive.recordBms(v, tower(2, bms2Serial)).ok;
        return ok ? v : ArchiveVisit();
    }

    // The records the test made that a filter's fields let through.
    int expected(const std::function<bool(const Made &)> &keep) const
    {
        return int(std::count_if(m_made.cbegin(), m_made.cend(), keep));
    }

    void setFilter(int device, const QString &code, const QDate &from, const QDate &to, bool newOnly)
    {
        m_page->deviceBox()->setCurrentIndex(m_page->deviceBox()->findData(device));
        m_page->codeEdit()->clear();
        QTest::keyClicks(m_page->codeEdit(), code);
        QTest::keyClick(m_page->codeEdit(), Qt::Key_Return);
        m_page->fromCheck()->setChecked(from.isValid());
        if (from.isValid())
            m_page->fromEdit()->setDate(from);
        m_page->toCheck()->setChecked(to.isValid());
        if (to.isValid())
            m_page->toEdit()->setDate(to);
        m_page->newOnlyCheck()->setChecked(newOnly);
    }
    void clearFilter() { setFilter(-1, QString(), QDate(), QDate(), false); }

    // Every row of the model, fetched a page at a time.
    static void fetchAll(ArchiveEventModel *model)
    {
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
    }

    QString cell(int row, int column) const
    {
        return m_page->eventsModel()->index(row, column).data().toString();
    }

private slots:
    void initTestCase();
    void init();
    void batteriesListed();
    void visitsAndChanges();
    void eventsAndNewMarks();
    void filter_data();
    void filter();
    void filterRefused_data();
    void filterRefused();
    void pagesThroughTheLog();
    void viewFetchesAsItScrolls();
    void exportWritesTheFilteredLog_data();
    void exportWritesTheFilteredLog();
    void refreshSeesNewBatteries();
    void emptyArchiveLeftAsItIs_data();
    void emptyArchiveLeftAsItIs();
    void unusableLocation_data();
    void unusableLocation();
};

void TstArchivePage::initTestCase()
{
    // The page shows visit times in local time: the test's is UTC.
    qputenv("TZ", "UTC");
    tzset();
    QVERIFY(m_dir.isValid());
    m_path = QDir(m_dir.path()).filePath(QStringLiteral("archive.sqlite"));
    ArchiveLocation location;
    location.kind = ArchiveLocation::Kind::SQLite;
    location.path = m_path;
    Archive archive;
    QVERIFY(archive.open(location).ok);

    // Spring: the BMU's log of 3000 records and BMS 1's of 100, all first
    // read now.
    const ArchiveVisit spring = visit(archive, QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC),
                                      QStringLiteral("V3.10-A"), QStringLiteral("B1-0002"));
    QVERIFY(spring.isValid());
    readLog(archive, spring, 0, 3000, 150);
    readLog(archive, spring, 1, 100, 5);

    // Autumn: a new BMU firmware, BMS 2 replaced; the BMU logged 20 more
    // (a reading of 40 meets 20 known), BMS 1 nothing new, BMS 2's 40 read
    // for the first time.
    const ArchiveVisit autumn = visit(archive, QDateTime(QDate(2024, 9, 9), QTime(14, 30), Qt::UTC),
                                      QStringLiteral("V3.12-A"), QStringLiteral("B1-0099"));
    QVERIFY(autumn.isValid());
    readLog(archive, autumn, 0, 3020, 2);
    readLog(archive, autumn, 1, 100, 1);
    readLog(archive, autumn, 2, 40, 2);

    for (int n = 3019; n >= 0; --n)
        m_made.append({0, madeCode(0, n), madeTime(n), n >= 3000});
    for (int n = 99; n >= 0; --n)
        m_made.append({1, madeCode(1, n), madeTime(n), false});
    for (int n = 39; n >= 0; --n)
        m_made.append({2, madeCode(2, n), madeTime(n), true});

    m_location = m_path;
    m_window = std::make_unique<QWidget>();
    m_page = new ArchivePage(m_window.get(), [this] { return ArchivePage::Setting{m_location, QString()}; });
    m_page->setPathChooser([this](const QString &) { return m_exported; });
    m_page->setNotify([](const QString &, const QString &text, bool warning) {
        if (warning)
            qWarning("%s", qPrintable(text));
    });
    auto *layout = new QVBoxLayout(m_window.get());
    layout->addWidget(m_page->page());
    m_window->resize(1200, 800);
    // Showing the page reads the archive.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_page->batteriesTable()->rowCount(), 1);
}

void TstArchivePage::init()
{
    m_location = m_path;
    if (m_page->batteriesTable()->rowCount() != 1 || m_page->shownSerial() != serial())
        m_page->refresh();
    clearFilter();
}

void TstArchivePage::batteriesListed()
{
    QTableWidget *t = m_page->batteriesTable();
    QCOMPARE(t->rowCount(), 1);
    QCOMPARE(t->item(0, 0)->text(), serial());
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("HV"));
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("2024-09-09 14:30:00"));
    QCOMPARE(t->item(0, 3)->text(), QStringLiteral("2"));
    QCOMPARE(t->item(0, 4)->text(), QString::number(m_made.size()));
    QVERIFY2(m_page->statusLabel()->text().contains(QStringLiteral("1 battery")),
             qPrintable(m_page->statusLabel()->text()));
    // The only battery is the one shown.
    QCOMPARE(m_page->shownSerial(), serial());
}

void TstArchivePage::visitsAndChanges()
{
    QTableWidget *v = m_page->visitsTable();
    QCOMPARE(v->rowCount(), 2);
    const QStringList spring{QStringLiteral("2024-03-01 09:00:00"),
                             QStringLiteral("V3.10-A"),
                             QStringLiteral("V3.8-A"),
                             QStringLiteral("V5.0"),
                             QStringLiteral("RXA"),
                             QStringLiteral("2"),
                             QString::number(3000 + 100)};
    const QStringList autumn{QStringLiteral("2024-09-09 14:30:00"),
                             QStringLiteral("V3.12-A"),
                             QStringLiteral("V3.8-A"),
                             QStringLiteral("V5.0"),
                             QStringLiteral("RXA"),
                             QStringLiteral("2"),
                             QString::number(20 + 40)};
    for (int c = 0; c < v->columnCount(); ++c) {
        QCOMPARE(v->item(0, c)->text(), spring.value(c));
        QCOMPARE(v->item(1, c)->text(), autumn.value(c));
    }

    // Only the firmware and the replaced tower changed, both at the autumn
    // visit.
    QTableWidget *c = m_page->changesTable();
    QCOMPARE(c->rowCount(), 2);
    QSet<QString> lines;
    for (int r = 0; r < c->rowCount(); ++r) {
        QCOMPARE(c->item(r, 0)->text(), autumn.first());
        lines << QStringLiteral("%1: %2 -> %3")
                     .arg(c->item(r, 1)->text(), c->item(r, 2)->text(), c->item(r, 3)->text());
    }
    QCOMPARE(lines, (QSet<QString>{QStringLiteral("BMU firmware: V3.10-A -> V3.12-A"),
                                   QStringLiteral("BMS 2 serial: B1-0002 -> B1-0099")}));

    // The filter offers the towers the visits counted.
    QStringList devices;
    for (int i = 0; i < m_page->deviceBox()->count(); ++i)
        devices << m_page->deviceBox()->itemText(i);
    QCOMPARE(devices, (QStringList{"All", "BMU", "BMS1", "BMS2"}));
}

void TstArchivePage::eventsAndNewMarks()
{
    ArchiveEventModel *model = m_page->eventsModel();
    QCOMPARE(model->total(), m_made.size());
    QCOMPARE(m_page->countLabel()->text(), QStringLiteral("%1 records").arg(m_made.size()));
    // One page at first, not the whole log.
    QCOMPARE(model->rowCount(), ArchiveEventModel::DefaultPageRows);
    QCOMPARE(model->columnCount(), 6);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Device"));
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Log Data"));
    QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("New"));

    // The BMU's newest record comes first; the last visit read it first.
    QCOMPARE(cell(0, ArchiveView::DeviceColumn), QStringLiteral("BMU"));
    QCOMPARE(cell(0, ArchiveView::TimeColumn),
             madeTime(3019).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(cell(0, ArchiveView::CodeColumn).toInt(), madeCode(0, 3019));
    for (int row : {0, 19, 20, 199}) {
        const bool isNew = m_made.at(row).isNew;
        QCOMPARE(cell(row, ArchiveView::NewColumn), isNew ? QStringLiteral("new") : QString());
        const QVariant font = model->index(row, ArchiveView::TimeColumn).data(Qt::FontRole);
        QCOMPARE(font.isValid() && font.value<QFont>().bold(), isNew);
        QCOMPARE(model->index(row, ArchiveView::DataColumn).data(Qt::BackgroundRole).isValid(), isNew);
    }
}

void TstArchivePage::filter_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<bool>("newOnly");

    const QDate none;
    QTest::newRow("all") << -1 << "" << none << none << false;
    QTest::newRow("BMU") << 0 << "" << none << none << false;
    QTest::newRow("BMS2") << 2 << "" << none << none << false;
    QTest::newRow("code 05 (as the column writes it)") << -1 << "05" << none << none << false;
    QTest::newRow("code 5") << -1 << "5" << none << none << false;
    QTest::newRow("code 17 on BMS1") << 1 << "17" << none << none << false;
    QTest::newRow("code nobody logged") << -1 << "200" << none << none << false;
    QTest::newRow("from 2024-04-20") << -1 << "" << QDate(2024, 4, 20) << none << false;
    QTest::newRow("to 2024-01-02 (the whole day)") << -1 << "" << none << QDate(2024, 1, 2) << false;
    QTest::newRow("one day") << -1 << "" << QDate(2024, 2, 29) << QDate(2024, 2, 29) << false;
    QTest::newRow("BMU, code, range") << 0 << "21" << QDate(2024, 2, 1) << QDate(2024, 3, 15) << false;
    QTest::newRow("new only") << -1 << "" << none << none << true;
    QTest::newRow("new only, BMU") << 0 << "" << none << none << true;
    QTest::newRow("new only, BMS1 (nothing new)") << 1 << "" << none << none << true;
}

void TstArchivePage::filter()
{
    QFETCH(int, device);
    QFETCH(QString, code);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(bool, newOnly);
    setFilter(device, code, from, to, newOnly);

    const auto keep = [&](const Made &m) {
        return (device < 0 || m.device == device) && (code.isEmpty() || m.code == code.toInt()) &&
               (!from.isValid() || m.at.date() >= from) && (!to.isValid() || m.at.date() <= to) &&
               (!newOnly || m.isNew);
    };
    const int count = expected(keep);
    ArchiveEventModel *model = m_page->eventsModel();
    QCOMPARE(model->total(), count);
    QCOMPARE(m_page->countLabel()->text(), ArchiveView::recordCountText(count));
    QCOMPARE(m_page->exportButton()->isEnabled(), count > 0);
    fetchAll(model);
    QCOMPARE(model->rowCount(), count);
    // Every row shown is one the filter lets through, in the log's order.
    QVector<Made> kept;
    std::copy_if(m_made.cbegin(), m_made.cend(), std::back_inserter(kept), keep);
    for (int r = 0; r < model->rowCount(); ++r) {
        const Made &m = kept.at(r);
        QCOMPARE(cell(r, ArchiveView::DeviceColumn),
                 m.device == 0 ? QStringLiteral("BMU") : QStringLiteral("BMS%1").arg(m.device));
        QCOMPARE(cell(r, ArchiveView::TimeColumn), m.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(cell(r, ArchiveView::CodeColumn).toInt(), m.code);
        QCOMPARE(cell(r, ArchiveView::NewColumn).isEmpty(), !m.isNew);
    }
}

void TstArchivePage::filterRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("reason");
    QTest::newRow("code not a number") << "1a" << QDate() << QDate() << "no number from 0 to 255";
    QTest::newRow("code above a byte") << "256" << QDate() << QDate() << "no number from 0 to 255";
    QTest::newRow("negative code") << "-1" << QDate() << QDate() << "no number from 0 to 255";
    QTest::newRow("range backwards") << "" << QDate(2024, 3, 2) << QDate(2024, 3, 1)
                                     << "ends before it starts";
}

// A filter the fields do not give shows nothing and says why, and nothing is
// exported.
void TstArchivePage::filterRefused()
{
    QFETCH(QString, code);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, reason);
    setFilter(-1, code, from, to, false);
    QVERIFY2(m_page->countLabel()->text().contains(reason), qPrintable(m_page->countLabel()->text()));
    QCOMPARE(m_page->eventsModel()->rowCount(), 0);
    QCOMPARE(m_page->eventsModel()->total(), 0);
    QVERIFY(!m_page->exportButton()->isEnabled());
}

// A page at a time, each continuing where the last ended, up to the whole
// log and no further.
void TstArchivePage::pagesThroughTheLog()
{
    ArchiveEventModel *model = m_page->eventsModel();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    int fetches = 0;
    while (model->canFetchMore(QModelIndex())) {
        const int before = model->rowCount();
        model->fetchMore(QModelIndex());
        ++fetches;
        QVERIFY(model->rowCount() > before);
        QVERIFY(model->rowCount() - before <= ArchiveEventModel::DefaultPageRows);
    }
    QCOMPARE(model->rowCount(), m_made.size());
    QCOMPARE(fetches, (m_made.size() - 1) / ArchiveEventModel::DefaultPageRows);
    QCOMPARE(inserted.size(), fetches);
    for (int r = 0; r < m_made.size(); r += 97) {
        QCOMPARE(cell(r, ArchiveView::TimeColumn),
                 m_made.at(r).at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(cell(r, ArchiveView::CodeColumn).toInt(), m_made.at(r).code);
    }
    // The tower's rows follow the BMU's.
    QCOMPARE(cell(3020, ArchiveView::DeviceColumn), QStringLiteral("BMS1"));
    QCOMPARE(cell(3119, ArchiveView::DeviceColumn), QStringLiteral("BMS1"));
    QCOMPARE(cell(3120, ArchiveView::DeviceColumn), QStringLiteral("BMS2"));
    model->fetchMore(QModelIndex());
    QCOMPARE(model->rowCount(), m_made.size());
}

// The view asks for more rows as it is scrolled towards the end.
void TstArchivePage::viewFetchesAsItScrolls()
{
    QTableView *view = m_page->eventsView();
    QCOMPARE(view->model()->rowCount(), ArchiveEventModel::DefaultPageRows);
    view->scrollToBottom();
    QTRY_VERIFY(view->model()->rowCount() > ArchiveEventModel::DefaultPageRows);
    QVERIFY(view->model()->rowCount() < m_made.size());
}

void TstArchivePage::exportWritesTheFilteredLog_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow(".xlsx") << "log.xlsx";
    QTest::newRow(".txt") << "log.txt";
    QTest::newRow(".tsv") << "log.tsv";
}

// The whole filtered log is written, not only the rows scrolled to.
void TstArchivePage::exportWritesTheFilteredLog()
{
    QFETCH(QString, name);
    setFilter(0, QString(), QDate(2024, 1, 20), QDate(), false);
    const auto keep = [](const Made &m) { return m.device == 0 && m.at.date() >= QDate(2024, 1, 20); };
    const int count = expected(keep);
    QVERIFY(count > ArchiveEventModel::DefaultPageRows);
    QCOMPARE(m_page->eventsModel()->rowCount(), ArchiveEventModel::DefaultPageRows);

    m_exported = QDir(m_dir.path()).filePath(name);
    QSignalSpy exported(m_page, &ArchivePage::exported);
    QTest::mouseClick(m_page->exportButton(), Qt::LeftButton);
    QCOMPARE(exported.size(), 1);
    QCOMPARE(exported.first().first().toString(), m_exported);

    const SheetRead read = readFirstSheet(m_exported);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rows.size(), count + 1);
    QCOMPARE(read.rows.first().mid(0, 6),
             (QStringList{"Device", "Date&Time", "Code", "Description", "Log Data", "New"}));
    QVector<Made> kept;
    std::copy_if(m_made.cbegin(), m_made.cend(), std::back_inserter(kept), keep);
    for (int r = 0; r < count; r += 53) {
        const QStringList &row = read.rows.at(r + 1);
        QCOMPARE(row.value(0), QStringLiteral("BMU"));
        QCOMPARE(row.value(1), kept.at(r).at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(row.value(2).toInt(), kept.at(r).code);
        QCOMPARE(row.value(5), kept.at(r).isNew ? QStringLiteral("new") : QString());
    }
    // The newest rows are the new ones.
    QCOMPARE(read.rows.at(1).value(5), QStringLiteral("new"));
    QVERIFY(QFile::remove(m_exported));
}

// The window records while the page is open: "Refresh" lists what came in,
// and the battery shown stays selected.
void TstArchivePage::refreshSeesNewBatteries()
{
    const QString other = QStringLiteral("T03LVS2401010001");
    {
        ArchiveLocation location;
        location.kind = ArchiveLocation::Kind::SQLite;
        location.path = m_path;
        Archive writer;
        QVERIFY(writer.open(location).ok);
        SystemFacts f = facts(QStringLiteral("V1.0-B"));
        f.serial = other;
        f.family = QStringLiteral("LV");
        QVERIFY(writer
                    .recordSystem(ArchiveVisit::begin(QStringLiteral("1.4.0"),
                                                      QDateTime(QDate(2024, 10, 1), QTime(8, 0), Qt::UTC)),
                                  f)
                    .ok);
    }
    QCOMPARE(m_page->batteriesTable()->rowCount(), 1);
    QTest::mouseClick(m_page->refreshButton(), Qt::LeftButton);
    QTableWidget *t = m_page->batteriesTable();
    QCOMPARE(t->rowCount(), 2);
    QVERIFY2(m_page->statusLabel()->text().contains(QStringLiteral("2 batteries")),
             qPrintable(m_page->statusLabel()->text()));
    QCOMPARE(m_page->shownSerial(), serial());
    QCOMPARE(t->selectedItems().first()->text(), serial());

    // Choosing the other battery shows its one visit and its empty log.
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, 0)->text() == other)
            t->selectRow(r);
    }
    QCOMPARE(m_page->shownSerial(), other);
    QCOMPARE(m_page->visitsTable()->rowCount(), 1);
    QCOMPARE(m_page->changesTable()->rowCount(), 0);
    QCOMPARE(m_page->eventsModel()->rowCount(), 0);
    QCOMPARE(m_page->countLabel()->text(), QStringLiteral("0 records"));
    QVERIFY(!m_page->exportButton()->isEnabled());
}

void TstArchivePage::emptyArchiveLeftAsItIs_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::newRow("no file yet") << false;
    QTest::newRow("an empty file") << true;
}

// An archive nothing was recorded into shows as empty, and looking makes
// no file, folder or table.
void TstArchivePage::emptyArchiveLeftAsItIs()
{
    QFETCH(bool, fileThere);
    const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("not yet"));
    m_location = QDir(folder).filePath(QStringLiteral("archive.sqlite"));
    if (fileThere) {
        QVERIFY(QDir().mkpath(folder));
        QFile file(m_location);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_page->refresh();
    QVERIFY2(m_page->statusLabel()->text().contains(QStringLiteral("is empty")),
             qPrintable(m_page->statusLabel()->text()));
    QCOMPARE(m_page->batteriesTable()->rowCount(), 0);
    QCOMPARE(m_page->visitsTable()->rowCount(), 0);
    QCOMPARE(m_page->eventsModel()->rowCount(), 0);
    QVERIFY(m_page->shownSerial().isEmpty());
    QCOMPARE(QFileInfo::exists(folder), fileThere);
    QCOMPARE(QFileInfo::exists(m_location), fileThere);
    if (fileThere) {
        m_page->refresh(); // lets go of the file
        QCOMPARE(QFileInfo(m_location).size(), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("archive.sqlite")});
        QVERIFY(QDir(folder).removeRecursively());
    }
}

void TstArchivePage::unusableLocation_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another scheme") << "ftp://127.0.0.1/archive"
                                    << "is not valid";
    // The reason is told, the password is not.
    QTest::newRow("a password in the URL") << "postgresql://tech:s3cr3t@127.0.0.1:1/archive"
                                           << "is not valid";
    QTest::newRow("a folder, no file") << "folder"
                                       << "it is a folder";
    // Another program's file is left as it is: only a recording sets it aside.
    QTest::newRow("another program's file") << "foreign"
                                            << "no Linkwise Plus archive";
}

void TstArchivePage::unusableLocation()
{
    QFETCH(QString, location);
    QFETCH(QString, reason);
    const QString foreign = QDir(m_dir.path()).filePath(QStringLiteral("notes.sqlite"));
    const QByteArray notes("Site visit notes, not a database.\n");
    if (location == QLatin1String("foreign")) {
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(notes);
    }
    m_location = location == QLatin1String("folder")    ? m_dir.path()
                 : location == QLatin1String("foreign") ? foreign
                                                        : location;
    // (The test's archive loses its -wal and -shm files when the page lets
    // go of it: not a change of the page's making.)
    const auto files = [this] {
        return QDir(m_dir.path())
            .entryList(QDir::Files)
            .filter(QRegularExpression(QStringLiteral("^(?!archive\\.sqlite)")));
    };
    const QStringList before = files();
    m_page->refresh();
    const QString status = m_page->statusLabel()->text();
    QVERIFY2(status.startsWith(QStringLiteral("The archive cannot be shown: ")), qPrintable(status));
    QVERIFY2(status.contains(reason), qPrintable(status));
    QVERIFY(!status.contains(QStringLiteral("s3cr3t")));
    QCOMPARE(m_page->batteriesTable()->rowCount(), 0);
    QCOMPARE(m_page->eventsModel()->rowCount(), 0);
    QVERIFY(!m_page->exportButton()->isEnabled());
    // Looking changed no file.
    QCOMPARE(files(), before);
    if (location == QLatin1String("foreign")) {
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), notes);
        file.close();
        QVERIFY(file.remove());
    }
}

QTEST_MAIN(TstArchivePage)
#include "tst_archivepage.moc"
