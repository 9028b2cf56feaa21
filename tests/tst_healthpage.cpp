// The window's Health page against the simulated unhealthy battery on
// loopback: "Check" with its progress dialog gives the same findings as
// linkwise-cli check of the same battery, the table sorts and marks each
// severity with its word, a double-click opens the Diagnosis page on the
// finding's BMS (read first when another one is shown) with its cell or
// sensor selected, "Save report..." writes the PDF under the name it
// proposes, and a refused rules file of the settings stops the check.

#include "app/healthpage.h"
#include "fastwindow.h"
#include "health/healthrules.h"
#include "livetestsupport.h"
#include "session/bmusession.h"
#include "sim/simserver.h"
#include "sim/simupdatefiles.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What each finding says, without its measured numbers (the command line
// reads the swinging battery a moment apart).
QString withoutNumbers(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?"));
    return QString(text).replace(number, QStringLiteral("#"));
}

QString placeText(int bms, int module, int cell, int sensor)
{
    return QStringLiteral("%1/%2/%3/%4").arg(bms).arg(module).arg(cell).arg(sensor);
}

} // namespace

class TestHealthPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameFindingsAsTheCommandLine();
    void tableSortsAndMarks();
    void doubleClickOpensThePlace_data();
    void doubleClickOpensThePlace();
    void saveReport();
    void cancelKeepsTheLastCheck();
    void refusedRulesFile();

private:
    // The table row of a finding; -1 when none.
    int rowOf(const QString &code, int bms, int cell, int sensor) const;

    QTemporaryDir m_dir;
    SimServer m_server{[] {
        SimOptions o;
        o.profile = QStringLiteral("hv-unhealthy");
        return o;
    }()};
    std::unique_ptr<TestTiming::FastWindow> m_window;
    HealthPage *m_page = nullptr;
    QJsonObject m_cli; // linkwise-cli check of the same battery
    bool m_progressShown = false;
    int m_selects = 0; // BMS selects the simulator saw
    QString m_settingsPath;
};

int TestHealthPage::rowOf(const QString &code, int bms, int cell, int sensor) const
{
    for (int row = 0; row < m_page->table()->rowCount(); ++row) {
        const Health::Finding *f = m_page->findingAt(row);
        if (f && f->code == code && f->place.bms == bms && f->place.cell == cell && f->place.sensor == sensor)
            return row;
    }
    return -1;
}

void TestHealthPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_server.listen(0));
    const QString data = m_dir.filePath(QStringLiteral("Data"));
    QVERIFY(writeSimUpdateFiles(m_server.device().profile(), data));
    m_settingsPath = m_dir.filePath(QStringLiteral("linkwise.ini"));
    connect(&m_server, &SimServer::requestReceived, this, [this](const QByteArray &r) {
        // The write of the BMS number to 0x0550 selects a BMS.
        if (r.startsWith(QByteArray::fromHex("01100550")))
            ++m_selects;
    });

    // The command line checks its own simulated battery of the same profile
    // meanwhile, in the same folder (its Data).
    QProcess cli;
    cli.setWorkingDirectory(m_dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LINKWISE_TIMING_SCALE"), QStringLiteral("0.2"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(LINKWISE_CLI_PATH),
              {"--demo", "--profile", "hv-unhealthy", "check", "--history-pages", "1"});
    QVERIFY(cli.waitForStarted(10000));

    m_window = std::make_unique<TestTiming::FastWindow>();
    m_window->rememberSettings(
        [this] { return std::make_unique<QSettings>(m_settingsPath, QSettings::IniFormat); });
    m_page = m_window->healthPage();
    m_page->setDataFolder(data);
    m_page->setHistoryPages(1);
    m_page->setNotify(
        [](const QString &, const QString &text, bool warning) { QVERIFY2(!warning, qPrintable(text)); });
    m_window->show();
    QVERIFY(LiveTest::connectWindow(*m_window, m_server.serverPort()));
    QSignalSpy refreshed(m_window->session(), &BmuSession::commandFinished);
    QTest::mouseClick(m_window->findChild<QPushButton *>("Btn_Refresh"), Qt::LeftButton);
    QVERIFY(refreshed.wait(8000));
    QTRY_VERIFY_WITH_TIMEOUT(m_page->checkButton()->isEnabled(), 8000);

    QSignalSpy checked(m_page, &HealthPage::checked);
    QTest::mouseClick(m_page->checkButton(), Qt::LeftButton);
    QVERIFY(!m_page->checkButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(m_page->progressDialog() && m_page->progressDialog()->isVisible(), 5000);
    m_progressShown = true;
    QVERIFY(checked.wait(120000));
    QVERIFY(m_page->progressDialog() == nullptr);

    if (cli.state() != QProcess::NotRunning)
        QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 3);
    m_cli = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QVERIFY(!m_cli.isEmpty());
}

void TestHealthPage::sameFindingsAsTheCommandLine()
{
    QVERIFY(m_progressShown);
    // After Traffic, before the last page, Archive.
    auto *tabs = m_window->findChild<QTabWidget *>("tabWidget");
    QCOMPARE(tabs->indexOf(m_page->page()), tabs->count() - 2);
    QCOMPARE(tabs->tabText(tabs->count() - 2), QStringLiteral("Health"));
    QCOMPARE(tabs->tabText(tabs->count() - 3), QStringLiteral("Traffic"));
    QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("Archive"));
    // Each row of the table against each finding the command line printed.
    QStringList window;
    QTableWidget *t = m_page->table();
    for (int row = 0; row < t->rowCount(); ++row) {
        const auto number = [&](int column) { return t->item(row, column)->data(Qt::DisplayRole).toInt(); };
        window << t->item(row, HealthPage::SeverityColumn)->text().toLower() + QLatin1Char(' ') +
                      t->item(row, HealthPage::CodeColumn)->text() + QLatin1Char(' ') +
                      placeText(number(HealthPage::BmsColumn), number(HealthPage::ModuleColumn),
                                number(HealthPage::CellColumn), number(HealthPage::SensorColumn)) +
                      QLatin1Char(' ') + withoutNumbers(t->item(row, HealthPage::FindingColumn)->text());
    }
    QStringList cli;
    for (const QJsonValue &v : m_cli.value("findings").toArray()) {
        const QJsonObject f = v.toObject();
        cli << f.value("severity").toString() + QLatin1Char(' ') + f.value("code").toString() +
                   QLatin1Char(' ') +
                   placeText(f.value("bms").toInt(), f.value("module").toInt(), f.value("cell").toInt(),
                             f.value("sensor").toInt()) +
                   QLatin1Char(' ') + withoutNumbers(f.value("text").toString());
    }
    QVERIFY(cli.size() > 10);
    window.sort();
    cli.sort();
    QCOMPARE(window, cli);
    QVERIFY(m_page->summaryLabel()->text().contains(m_cli.value("serial").toString()));
}

void TestHealthPage::tableSortsAndMarks()
{
    QTableWidget *t = m_page->table();
    QVERIFY(t->isSortingEnabled());
    const auto severities = [t] {
        QStringList words;
        for (int row = 0; row < t->rowCount(); ++row)
            words << t->item(row, HealthPage::SeverityColumn)->text();
        return words;
    };
    // Faults first, then warnings, then notes: by weight, not by the word.
    QStringList words = severities();
    QCOMPARE(words.first(), QStringLiteral("Fault"));
    QCOMPARE(words.last(), QStringLiteral("Info"));
    QVERIFY(words.lastIndexOf(QStringLiteral("Fault")) < words.indexOf(QStringLiteral("Warning")));
    // Each word has a colour of its own.
    QCOMPARE(t->item(0, 0)->background().color(), t->item(words.indexOf("Fault"), 0)->background().color());
    QVERIFY(t->item(0, 0)->background().color() !=
            t->item(words.indexOf("Warning"), 0)->background().color());
    QVERIFY(t->item(0, 0)->background().color() != t->item(words.indexOf("Info"), 0)->background().color());

    // By sensor number, numerically ("55" above "7").
    t->sortItems(HealthPage::SensorColumn, Qt::DescendingOrder);
    QCOMPARE(t->item(0, HealthPage::SensorColumn)->data(Qt::DisplayRole).toInt(), 55);
    QCOMPARE(m_page->findingAt(0)->place.sensor, 55);
    t->sortItems(HealthPage::SeverityColumn, Qt::DescendingOrder);
    QCOMPARE(severities().first(), QStringLiteral("Info"));
    t->sortItems(HealthPage::SeverityColumn, Qt::AscendingOrder);
    QCOMPARE(severities(), words);
}

void TestHealthPage::doubleClickOpensThePlace_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("bms");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<bool>("reads"); // the BMS is read first (another one is shown)

    // The check read BMS 2 last (BMS 3 never answers): BMS 1 must be read.
    QTest::newRow("BMS 1 sensor 20, BMS 2 shown") << "temperature-high" << 1 << 0 << 20 << true;
    QTest::newRow("BMS 1 sensor 55, BMS 1 shown") << "temperature-low" << 1 << 0 << 55 << false;
    QTest::newRow("BMS 2 cell 141, BMS 1 shown") << "cell-outlier" << 2 << 141 << 0 << true;
    QTest::newRow("BMS 2 sensor 40, BMS 2 shown") << "sensor-implausible" << 2 << 0 << 40 << false;
}

void TestHealthPage::doubleClickOpensThePlace()
{
    QFETCH(QString, code);
    QFETCH(int, bms);
    QFETCH(int, cell);
    QFETCH(int, sensor);
    QFETCH(bool, reads);

    QTableWidget *t = m_page->table();
    const int row = rowOf(code, bms, cell, sensor);
    QVERIFY(row >= 0);
    const int selects = m_selects;
    QSignalSpy finished(m_window->session(), &BmuSession::commandFinished);
    // On the Health page, as the technician sees it.
    auto *tabs = m_window->findChild<QTabWidget *>("tabWidget");
    tabs->setCurrentWidget(m_page->page());
    t->scrollToItem(t->item(row, HealthPage::FindingColumn));
    const QPoint at = t->visualRect(t->model()->index(row, HealthPage::FindingColumn)).center();
    // A double-click is a click, then the second press that the system
    // reports as a double-click.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);

    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_2")); // Diagnosis
    auto *cells = m_window->findChild<QTableWidget *>("tableWidget_BMS_Cells");
    if (reads)
        QVERIFY(finished.wait(15000));
    // The BMS chosen in the Diagnosis page, read only when another was shown.
    QCOMPARE(m_window->findChild<QComboBox *>("comboBox_BMSInfo")->currentIndex(), bms - 1);
    QTRY_COMPARE_WITH_TIMEOUT(cells->isVisible(), true, 2000);
    QCOMPARE(m_selects > selects, reads);
    // The selected value stands right of its number in the cells table.
    const int column = cells->currentColumn();
    QVERIFY(column >= 1);
    QCOMPARE(cells->item(cells->currentRow(), column - 1)->text(),
             QStringLiteral("No.%1").arg(cell ? cell : sensor));
    if (sensor == 40)
        QCOMPARE(cells->currentItem()->text(), QStringLiteral("127"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->session()->isBusy(), 10000);
}

void TestHealthPage::saveReport()
{
    QString proposed;
    const QString path = m_dir.filePath(QStringLiteral("visit.pdf"));
    m_page->setDetailsAsker([](QString *site, QString *technician) {
        *site = QStringLiteral("Musterstrasse 1");
        *technician = QStringLiteral("A. Technician");
        return true;
    });
    m_page->setPathChooser([&](const QString &suggested) {
        proposed = suggested;
        return path;
    });
    QStringList told;
    m_page->setNotify([&](const QString &, const QString &text, bool warning) {
        QVERIFY2(!warning, qPrintable(text));
        told << text;
    });
    QVERIFY(m_page->saveReportButton()->isEnabled());
    QTest::mouseClick(m_page->saveReportButton(), Qt::LeftButton);
    QCOMPARE(told.size(), 1);
    // The name comes from the battery's serial number.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1-health-\\d{8}-\\d{6}\\.pdf$")
                                    .arg(QRegularExpression::escape(m_cli.value("serial").toString())))
                 .match(proposed)
                 .hasMatch(),
             qPrintable(proposed));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(pdf.contains(m_cli.value("serial").toString()));
    QVERIFY(pdf.contains(QStringLiteral("A. Technician")));
    QVERIFY(pdf.contains(QStringLiteral("Musterstrasse 1")));

    // Cancelled at the question: nothing is written.
    QFile::remove(path);
    m_page->setDetailsAsker([](QString *, QString *) { return false; });
    QTest::mouseClick(m_page->saveReportButton(), Qt::LeftButton);
    QVERIFY(!QFile::exists(path));
}

// Cancelled in its progress dialog: no box, the last check's findings stay,
// and Check comes back once the session is free.
void TestHealthPage::cancelKeepsTheLastCheck()
{
    QStringList told;
    m_page->setNotify([&](const QString &, const QString &text, bool) { told << text; });
    const int rows = m_page->table()->rowCount();
    QSignalSpy checked(m_page, &HealthPage::checked);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->checkButton()->isEnabled(), 10000);
    QTest::mouseClick(m_page->checkButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->progressDialog() && m_page->progressDialog()->isVisible(), 5000);
    QTest::mouseClick(m_page->progressDialog()->findChild<QPushButton *>(), Qt::LeftButton);
    QVERIFY(m_page->progressDialog() == nullptr);
    QCOMPARE(m_page->summaryLabel()->text(), QStringLiteral("The check was cancelled."));
    QVERIFY(told.isEmpty());
    QCOMPARE(m_page->table()->rowCount(), rows);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->checkButton()->isEnabled(), 10000);
    QCOMPARE(checked.size(), 0);
    QVERIFY(m_page->saveReportButton()->isEnabled());
}

void TestHealthPage::refusedRulesFile()
{
    const QString rules = m_dir.filePath(QStringLiteral("bad.json"));
    QFile file(rules);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"version\": 1}");
    file.close();
    {
        QSettings settings(m_settingsPath, QSettings::IniFormat);
        settings.setValue(QStringLiteral("health/rulesFile"), rules);
    }
    QStringList warned;
    m_page->setNotify([&](const QString &, const QString &text, bool warning) {
        if (warning)
            warned << text;
    });
    const int rows = m_page->table()->rowCount();
    const int selects = m_selects;
    QTRY_VERIFY_WITH_TIMEOUT(m_page->checkButton()->isEnabled(), 10000);
    QTest::mouseClick(m_page->checkButton(), Qt::LeftButton);
    QCOMPARE(warned.size(), 1);
    QVERIFY2(warned.first().contains(QStringLiteral("bad.json")), qPrintable(warned.first()));
    // Nothing was read, and the last check's findings stay.
    QVERIFY(m_page->progressDialog() == nullptr);
    QTest::qWait(200);
    QCOMPARE(m_selects, selects);
    QCOMPARE(m_page->table()->rowCount(), rows);
}

QTEST_MAIN(TestHealthPage)
#include "tst_healthpage.moc"
