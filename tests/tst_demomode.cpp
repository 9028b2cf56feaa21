// Demo mode: the simulated battery in this process, a working folder of its
// own whose Data folder holds update files made for that battery, the
// connection and refresh that come by themselves once the window shows (and
// no box saying so), and then a BMU firmware, a BMS firmware and the table
// sent through the Update page's buttons until the simulator holds each one
// whole. Without demo mode the window connects to nothing by itself.
#include "app/demomode.h"
#include "app/mainwindow.h"
#include "link/exchange.h"
#include "livetestsupport.h"
#include "session/bmusession.h"
#include "sim/simserver.h"
#include "sim/simupdatefiles.h"
#include "update/updatefiles.h"
#include "update/updatetransfer.h"
#include "updatewindowsupport.h"

#include <QComboBox>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <csignal>

using LiveTest::child;
using LiveTest::labelText;
using UpdateTest::linesOf;

namespace {

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Clicks an Update page button, waits for the transfer's end and tells
// whether it ended well, the simulator holds the image whole and the update
// box ends on lastLine. The wait runs the event loop itself: the simulator
// answers in this thread, and a polling wait would sleep between its turns.
bool transfer(MainWindow &window, const char *button, SimServer &simulator, SimDevice::ImageKind kind,
              const QByteArray &image, const QString &lastLine)
{
    QSignalSpy finished(window.updateTransfer(), &Exchange::finished);
    QTest::mouseClick(child<QPushButton>(window, button), Qt::LeftButton);
    if (!finished.wait(20000) && finished.isEmpty())
        return false;
    auto *box = child<QTextEdit>(window, "textEdit_FW_Update");
    return finished.constFirst().at(0).value<ExchangeResult>().ok() &&
           simulator.device().lastImage(kind) == image && linesOf(box).last() == lastLine &&
           !window.transferRunning();
}

} // namespace

class TestDemoMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void connectsRefreshesAndUpdates_data();
    void connectsRefreshesAndUpdates();
    void failedConnectionIsTold();
    void unknownProfileLeavesTheFolderAlone();
    void withoutDemoNothingConnects();
    void stopRequestRemovesTheFolder_data();
    void stopRequestRemovesTheFolder();

private:
    QTemporaryDir m_config;
    QString m_startDir;
};

void TestDemoMode::initTestCase()
{
    QVERIFY(m_config.isValid());
    // The user's settings live in a folder of the test's own.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    m_startDir = QDir::currentPath();
}

void TestDemoMode::cleanup()
{
    QDir::setCurrent(m_startDir);
}

void TestDemoMode::connectsRefreshesAndUpdates_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("hv") << "hv";
    QTest::newRow("lv") << "lv";
}

void TestDemoMode::connectsRefreshesAndUpdates()
{
    QFETCH(QString, profile);

    QString folder;
    {
        DemoMode demo(profile);
        QString error;
        QVERIFY2(demo.start(&error), qPrintable(error));
        folder = demo.workingFolder();
        QCOMPARE(canonical(QDir::currentPath()), canonical(folder));
        SimServer &simulator = *demo.simulator();
        const QVector<SimUpdateFile> files = simUpdateFiles(simulator.device().profile());
        QCOMPARE(files.size(), 3);
        QStringList names{files[0].name, files[1].name, files[2].name};
        names.sort(Qt::CaseInsensitive);
        QCOMPARE(listFolder(dataFolder()), names);

        LiveTest::BoxCloser boxes;
        MainWindow window;
        window.setTimingScale(0.2);
        demo.attach(&window);
        window.show();

        // Connected and refreshed with nothing pressed, and no box.
        const QString serial = QString::fromLatin1(simulator.device().profile().serial);
        QTRY_COMPARE_WITH_TIMEOUT(labelText(window, "label_SN"), serial, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.session()->isBusy(), 5000);
        QCOMPARE(child<QPushButton>(window, "Btn_ConnectTCP")->text(), QStringLiteral("Disconnect"));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(" | ")));

        // The demo's files are newer on purpose: the overview tells of them
        // as information (blue), not in the red of something to act on.
        QTextDocument *status = child<QTextEdit>(window, "textEdit_BMU_Event")->document();
        const QTextCursor notice = status->find(QStringLiteral("There is new version"));
        QVERIFY2(!notice.isNull(), qPrintable(status->toPlainText()));
        QCOMPARE(notice.charFormat().foreground().color(), QColor(Qt::blue));

        // The Update page offers the new BMU image and the table at once.
        const std::optional<FirmwareName> bmu = parseFirmwareName(files[0].name);
        QVERIFY(bmu);
        QCOMPARE(child<QComboBox>(window, "comboBox")->currentIndex(), int(FirmwareTarget::Bmu));
        QCOMPARE(labelText(window, "labelMainVersion_FW"), QString::number(bmu->main));
        QCOMPARE(labelText(window, "labelSubVersion_FW"), QString::number(bmu->sub));
        QVERIFY2(files[2].name.endsWith(labelText(window, "label_PT_New").mid(1) + QLatin1String(".bin")),
                 qPrintable(labelText(window, "label_PT_New")));

        QVERIFY(transfer(window, "BtnSendFW", simulator, SimDevice::ImageKind::BmuFirmware, files[0].bytes,
                         QStringLiteral("Update Successful!!!")));

        child<QComboBox>(window, "comboBox")->setCurrentIndex(int(FirmwareTarget::Bms));
        const std::optional<FirmwareName> bms = parseFirmwareName(files[1].name);
        QVERIFY(bms);
        QCOMPARE(labelText(window, "labelSubVersion_FW"), QString::number(bms->sub));
        QVERIFY(transfer(window, "BtnSendFW", simulator, SimDevice::ImageKind::BmsFirmware, files[1].bytes,
                         QStringLiteral("The process will take about 15 minutes.")));

        QVERIFY(transfer(window, "Btn_PT_Update", simulator, SimDevice::ImageKind::ParameterTable,
                         decodeTableFile(files[2].bytes).data,
                         QStringLiteral("Please wait about 2 minutes for updating done. ")));
        QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(" | ")));
    }
    // The working folder is the one before, and the demo's is gone with its files.
    QCOMPARE(QDir::currentPath(), m_startDir);
    QVERIFY(!QFileInfo::exists(folder));
}

void TestDemoMode::failedConnectionIsTold()
{
    // A loopback port nobody listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    LiveTest::BoxCloser boxes;
    MainWindow window;
    window.link()->setEndpoint(QStringLiteral("127.0.0.1"), port);
    window.show();
    window.connectAndRefresh();
    QCOMPARE(boxes.texts, QStringList{"Connection failed!"});
    QCOMPARE(child<QPushButton>(window, "Btn_ConnectTCP")->text(), QStringLiteral("Connect"));
    QVERIFY(!window.session()->isBusy());
    QVERIFY(!window.systemInfo().isValid());
}

void TestDemoMode::unknownProfileLeavesTheFolderAlone()
{
    DemoMode demo(QStringLiteral("no-such-profile"));
    QString error;
    QVERIFY(!demo.start(&error));
    QVERIFY2(error.contains(QLatin1String("simulated battery")), qPrintable(error));
    QCOMPARE(QDir::currentPath(), m_startDir);
    QVERIFY(demo.workingFolder().isEmpty());
}

void TestDemoMode::withoutDemoNothingConnects()
{
    SimServer simulator(SimOptions{});
    QVERIFY(simulator.listen(0));
    MainWindow window;
    window.link()->setEndpoint(QStringLiteral("127.0.0.1"), simulator.serverPort());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    QCOMPARE(simulator.connectionCount(), 0);
    QCOMPARE(child<QPushButton>(window, "Btn_ConnectTCP")->text(), QStringLiteral("Connect"));
}

void TestDemoMode::stopRequestRemovesTheFolder_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT);
}

// linkwise-plus --demo asked to stop from outside ends as a closed window
// does: its temporary working folder goes with it.
void TestDemoMode::stopRequestRemovesTheFolder()
{
    QFETCH(int, signal);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(LINKWISE_PLUS_PATH), {QStringLiteral("--demo")});
    QVERIFY(program.waitForStarted(10000));
    const auto demoFolders = [&temp] {
        return QDir(temp.path()).entryList({QStringLiteral("linkwise-demo-*")}, QDir::Dirs);
    };
    QTRY_COMPARE_WITH_TIMEOUT(demoFolders().size(), 1, 20000);
    QTest::qWait(500); // the window up and its loop running
    // To this process only, by its own id.
    QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demoFolders(), QStringList());
}

QTEST_MAIN(TestDemoMode)
#include "tst_demomode.moc"
