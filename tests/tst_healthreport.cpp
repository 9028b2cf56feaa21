// The service report as a reader gets it: pdfinfo says A4 and the pages the
// writer counted; pdftotext finds the serial number, every finding's text,
// every firmware and table version, and each section on a page of its own.

#include "healthfixtures.h"

#include "health/healthcheck.h"
#include "health/servicereport.h"
#include "link/request.h"
#include "sim/simdevice.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Health;

namespace {

// A program of poppler-utils over the file; its standard output.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("(%1 failed: %2)")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a page (0: all), its white space collapsed, in the order the
// report drew it.
QString pdfText(const QString &pdf, int page = 0)
{
    QStringList args{QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    args << pdf << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args).simplified();
}

int pdfPages(const QString &info)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

ReportHeader header()
{
    ReportHeader h;
    h.toolVersion = QStringLiteral("1.4.0");
    h.time = QDateTime(QDate(2026, 11, 28), QTime(16, 45, 0));
    h.technician = QStringLiteral("A. Technician");
    h.site = QStringLiteral("Musterstrasse 1, Testdorf");
    return h;
}

// Everything the unhealthy simulated battery holds, as a collection reads it.
Input unhealthyInput(SimDevice &device)
{
    const qint64 now = 60000;
    Input in;
    const QByteArray first = device.handle(Modbus::readRequest(0x0000, 0x66), now);
    const QByteArray second = device.handle(Modbus::readRequest(0x0500, 0x19), now);
    in.system = SystemInfo::fromBlock(first.left(InfoBlock::FirstPartSize) + InfoBlock::secondPart(second));
    QVector<quint16> registers;
    for (quint16 r = 0x10; r < 0x13; ++r) {
        quint16 v = 0;
        device.registerValue(r, now, &v);
        registers << v;
    }
    in.configuration = Config::decodeRegisters(registers, true);
    for (int n = 1; n <= 3; ++n) {
        BmsReading r;
        r.number = n;
        if (n != device.profile().silentBms)
            r.passes = {BmsBlock::decode(device.bmsBlock(n, 0, now)),
                        BmsBlock::decode(device.bmsBlock(n, 1, now))};
        in.bms << r;
    }
    for (int d = 0; d <= 2; ++d) {
        for (int p = 0; p < 2; ++p)
            in.logs.append({d, p, device.historyPage(d, p)});
    }
    return in;
}

} // namespace

class TestHealthReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unhealthyBattery();
    void eachSectionOnAPageOfItsOwn();
    void unwritableFolder();

private:
    QTemporaryDir m_dir;
};

void TestHealthReport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // LW_KEEP_REPORTS=1 leaves the reports behind for a look at them.
    m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("LW_KEEP_REPORTS"));
    if (!m_dir.autoRemove())
        qInfo("reports in %s", qPrintable(m_dir.path()));
    for (const char *tool : {"pdftotext", "pdfinfo"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(), tool);
}

void TestHealthReport::unhealthyBattery()
{
    SimDevice device(QStringLiteral("hv-unhealthy"));
    const Input in = unhealthyInput(device);
    const QVector<Finding> findings = check(in, shippedRules());
    QVERIFY(findings.size() > 10);
    const QString pdf = m_dir.filePath(QStringLiteral("unhealthy.pdf"));
    const ReportOutcome outcome =
        writeServiceReport(pdf, reportContent(header(), in, findings, shippedRules()));
    QVERIFY2(outcome.ok, qPrintable(outcome.error));

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
    QCOMPARE(pdfPages(info), outcome.pages);
    // Summary, findings, BMS 1, BMS 2 and the events: at least a page each.
    QVERIFY2(outcome.pages >= 5, qPrintable(info));

    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("T03RXA2405150019")));
    QVERIFY(text.contains(QStringLiteral("A. Technician")));
    QVERIFY(text.contains(QStringLiteral("Musterstrasse 1, Testdorf")));
    QVERIFY(text.contains(QStringLiteral("Linkwise Plus 1.4.0")));
    for (const Finding &f : findings)
        QVERIFY2(text.contains(f.text.simplified()), qPrintable(f.text));
    // Every firmware and table version: the BMU's sections and table, each BMS's.
    for (const QString &version :
         {QStringLiteral("V3.10-A"), QStringLiteral("V3.8"), QStringLiteral("V1.2"), QStringLiteral("V3.5-A"),
          QStringLiteral("V3.4-A"), QStringLiteral("V1.1 (A), V1.1 (B)"),
          QStringLiteral("V1.2 (A), V1.2 (B)")})
        QVERIFY2(text.contains(version), qPrintable(version));
    QVERIFY(text.contains(QStringLiteral("BMS 3 did not answer")));
    // The current's sign is explained.
    QVERIFY(text.contains(QStringLiteral("counts a charging current negative")));
    QVERIFY(text.contains(QStringLiteral("Page 1 of %1").arg(outcome.pages)));
    QVERIFY(text.contains(QStringLiteral("Page %1 of %1").arg(outcome.pages)));
    // The event summary counts BMS 1's repeated protection, and its records by name.
    QVERIFY2(text.contains(QStringLiteral("Cells UnderVoltage protection 4 ")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Events record")));
}

void TestHealthReport::eachSectionOnAPageOfItsOwn()
{
    // A small LV battery: one tower, no findings, one log page. Every section
    // fits its page: summary, findings, BMS 1, events.
    using namespace HealthFixture;
    Input in = lvInput({lvTower(1)});
    in.logs.append({1, 0, page({bmsEventsRecord(27, 10, 0), record(4, 27, 11)})});
    const QVector<Finding> findings = check(in, shippedRules());
    QVERIFY(findings.isEmpty());
    const QString pdf = m_dir.filePath(QStringLiteral("small.pdf"));
    const ReportOutcome outcome =
        writeServiceReport(pdf, reportContent(header(), in, findings, shippedRules()));
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(outcome.pages, 4);
    QCOMPARE(pdfPages(run(QStringLiteral("pdfinfo"), {pdf})), 4);

    const QStringList starts{QStringLiteral("System Serial number T02RYB2311080001"),
                             QStringLiteral("Findings No findings"), QStringLiteral("BMS 1 (BMS-1001)"),
                             QStringLiteral("Events in the log pages read")};
    for (int page = 1; page <= 4; ++page) {
        const QString text = pdfText(pdf, page);
        QVERIFY2(text.contains(starts.at(page - 1)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Page %1 of 4").arg(page)), qPrintable(text));
        for (int other = 0; other < starts.size(); ++other)
            QVERIFY(other == page - 1 || !text.contains(starts.at(other)));
    }
    QVERIFY(pdfText(pdf, 4).contains(
        QStringLiteral("BMS 1 (1 page read) Event Count Events record 1 Start Charging 1")));
}

void TestHealthReport::unwritableFolder()
{
    const ReportOutcome outcome = writeServiceReport(QStringLiteral("/nonexistent/folder/report.pdf"),
                                                     reportContent(header(), Input(), {}, shippedRules()));
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.contains(QStringLiteral("/nonexistent/folder/report.pdf")) &&
                 outcome.error.contains(QStringLiteral("does not exist")),
             qPrintable(outcome.error));
    QVERIFY(!QFile::exists(QStringLiteral("/nonexistent/folder/report.pdf")));
}

QTEST_MAIN(TestHealthReport)
#include "tst_healthreport.moc"
