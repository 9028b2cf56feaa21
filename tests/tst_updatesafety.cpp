// The update page keeps batteries safe. A transfer into the BMU owns the link
// until it ends: while a firmware image or a parameter table moves, every
// command that would take the link is grey and refused even when its slot
// runs, the monitor of the Trends page waits, the download stays free, and
// Disconnect and closing the window ask first; the image still arrives whole
// at the simulated BMU. The new-table label says what is on disk for the
// system shown, never what an earlier one had.
#include "app/mainwindow.h"
#include "session/bmusession.h"
#include "sim/simserver.h"
#include "testtiming.h"
#include "trends/monitor.h"
#include "update/firmwaredownload.h"
#include "update/serversettings.h"
#include "update/updatetransfer.h"
#include "updatewindowsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace UpdateTest;

namespace {

// A window whose "stop the transfer?" question is answered by the test.
class GuardWindow : public MainWindow
{
public:
    bool stopAnswer = false;
    bool realQuestion = false;
    int asked = 0;
    bool confirmStopTransfer() override
    {
        ++asked;
        return realQuestion ? MainWindow::confirmStopTransfer() : stopAnswer;
    }
};

// Answers the next message box with Enter (its default button) and keeps
// what it showed.
class DefaultAnswer : public QObject
{
public:
    QString text;
    QString defaultButton;
    DefaultAnswer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_timer.stop();
            text = box->text();
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
            QTest::keyClick(box, Qt::Key_Return);
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

enum class Kind
{
    Table,
    BmuFirmware,
    BmsFirmware,
};

// Replies come late, so that a transfer (a dozen packets or more, each
// waiting for its acknowledgement) lasts over a second: long enough for the
// commands pressed and the questions asked while it runs.
SimOptions slowReplies()
{
    SimOptions options;
    options.delayMs = 100;
    return options;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestUpdateSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyOtherCommandIsRefused_data();
    void everyOtherCommandIsRefused();
    void disconnectAsksFirst_data();
    void disconnectAsksFirst();
    void closingAsksFirst_data();
    void closingAsksFirst();
    void theQuestionDefaultsToNo();
    void downloadStaysFreeAndKeepsItsHold();
    void progressStartsAnewAfterADownload();
    void tableLabelIsSetAnew();

private:
    template <typename T = QWidget> T *child(const char *name)
    {
        T *c = m_window->findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no widget %s", name);
        return c;
    }
    QTextEdit *updateBox() { return child<QTextEdit>("textEdit_FW_Update"); }
    // Puts the file of kind into the Data folder, refreshes with a system it
    // fits and presses the button that sends it. Returns the bytes that must
    // arrive.
    QByteArray startTransfer(Kind kind, int firmwareSize = 1500);
    static SimDevice::ImageKind imageKind(Kind kind);
    static QString successLine(Kind kind);
    // The buttons that take the link, by object name.
    static QStringList linkButtons();

    QTemporaryDir m_config;
    QString m_startDir;
    QTemporaryDir *m_work = nullptr;
    GuardWindow *m_window = nullptr;
};

void TestUpdateSafety::initTestCase()
{
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    m_startDir = QDir::currentPath();
}

void TestUpdateSafety::init()
{
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
    QVERIFY(QDir::setCurrent(m_work->path()));
    m_window = new GuardWindow;
    // The transfer and the refresh at a fifth of the BMU's waits.
    m_window->setTimingScale(TestTiming::Fast);
    m_window->show();
}

void TestUpdateSafety::cleanup()
{
    // A transfer still running is ended without a question.
    m_window->stopAnswer = true;
    delete m_window;
    m_window = nullptr;
    QDir::setCurrent(m_startDir);
    delete m_work;
    m_work = nullptr;
}

SimDevice::ImageKind TestUpdateSafety::imageKind(Kind kind)
{
    switch (kind) {
    case Kind::Table:
        return SimDevice::ImageKind::ParameterTable;
    case Kind::BmuFirmware:
        return SimDevice::ImageKind::BmuFirmware;
    case Kind::BmsFirmware:
        break;
    }
    return SimDevice::ImageKind::BmsFirmware;
}

QString TestUpdateSafety::successLine(Kind kind)
{
    switch (kind) {
    case Kind::Table:
        return QStringLiteral("Please wait about 2 minutes for updating done. ");
    case Kind::BmuFirmware:
        return QStringLiteral("Update Successful!!!");
    case Kind::BmsFirmware:
        break;
    }
    return QStringLiteral("The process will take about 15 minutes.");
}

QStringList TestUpdateSafety::linkButtons()
{
    return {"Btn_Refresh",     "Btn_Read",  "BtnSetup",     "Btn_BMSInfo_Read",
            "Btn_HistoryInfo", "BtnSendFW", "Btn_PT_Update"};
}

QByteArray TestUpdateSafety::startTransfer(Kind kind, int firmwareSize)
{
    QByteArray bytes;
    if (kind == Kind::Table) {
        bytes = tableBytes(1, 5);
        if (!writeDataFile("RXA-TAB-2-1.5.bin", tableFile(bytes, fileCrcText(bytes))))
            return {};
    } else {
        bytes = image(firmwareSize);
        const QString target = kind == Kind::BmuFirmware ? "BMU" : "BMS";
        if (!writeDataFile(firmwareName(target, "T3", 3, 12, bytes), bytes))
            return {};
    }
    m_window->session()->takeSystemInfo(systemOf({}));
    if (kind == Kind::Table) {
        QTest::mouseClick(child<QPushButton>("Btn_PT_Update"), Qt::LeftButton);
    } else {
        child<QComboBox>("comboBox")->setCurrentIndex(kind == Kind::BmuFirmware ? 0 : 1);
        QTest::mouseClick(child<QPushButton>("BtnSendFW"), Qt::LeftButton);
    }
    return bytes;
}

void TestUpdateSafety::everyOtherCommandIsRefused_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("parameter table") << Kind::Table;
    QTest::newRow("BMU firmware") << Kind::BmuFirmware;
    QTest::newRow("BMS firmware") << Kind::BmsFirmware;
}

void TestUpdateSafety::everyOtherCommandIsRefused()
{
    QFETCH(Kind, kind);

    SimServer sim(slowReplies());
    QVERIFY(sim.listen());
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));
    QList<QByteArray> requests;
    connect(&sim, &SimServer::requestReceived, this, [&](const QByteArray &r) { requests.append(r); });

    // The monitor of the Trends page runs when the transfer starts.
    QVERIFY(m_window->monitor()->setIntervalMs(Monitor::MinimumIntervalMs));
    const QByteArray bytes = startTransfer(kind);
    QVERIFY(!bytes.isEmpty());
    UpdateTransfer *transfer = m_window->updateTransfer();
    QVERIFY(transfer->isRunning());
    m_window->monitor()->start();
    QVERIFY(m_window->monitor()->isPaused());

    // Every command that would take the link is grey...
    for (const QString &name : linkButtons())
        QVERIFY2(!child<QPushButton>(qPrintable(name))->isEnabled(), qPrintable(name));
    QVERIFY(!child<QComboBox>("comboBox")->isEnabled());
    // ...but the download, which does not use the link, stays free.
    QVERIFY(child<QPushButton>("BtnDownloadFWfile")->isEnabled());

    // And refused even when its slot runs (a shortcut, a script).
    LiveTest::BoxCloser boxes;
    child<QLineEdit>("lineEdit_His_Data_Qty")->setText("20");
    const auto pressAll = [&] {
        m_window->on_Btn_Refresh_clicked();
        m_window->on_Btn_Read_clicked();
        m_window->on_BtnSetup_clicked();
        m_window->on_Btn_BMSInfo_Read_clicked();
        m_window->on_Btn_HistoryInfo_clicked();
        m_window->on_BtnSendFW_clicked();
        m_window->on_Btn_PT_Update_clicked();
    };
    pressAll();
    QTRY_VERIFY_WITH_TIMEOUT(transfer->packetIndex() >= 2, 5000);
    pressAll();
    QVERIFY(transfer->isRunning());
    QVERIFY(transfer->holdsLink());

    QTRY_COMPARE_WITH_TIMEOUT(sim.device().lastImage(imageKind(kind)), bytes, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(updateBox()).last(), successLine(kind), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!transfer->isRunning(), 10000);

    // Every request until the end belonged to the transfer: start record,
    // packet window and result read of one register block.
    const quint16 record = kind == Kind::Table ? 0x0400 : kind == Kind::BmuFirmware ? 0x05F0 : 0x0640;
    for (const QByteArray &r : qAsConst(requests)) {
        const quint16 reg = quint16((quint8(r.at(2)) << 8) | quint8(r.at(3)));
        QVERIFY2(reg == record || reg == record + 7, r.toHex(' ').constData());
    }
    // The monitor waited and takes its samples again afterwards; the
    // commands are back.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->monitor()->isPaused(), 5000);
    m_window->monitor()->stop();
    for (const QString &name : linkButtons())
        QVERIFY2(child<QPushButton>(qPrintable(name))->isEnabled(), qPrintable(name));
    QVERIFY(child<QComboBox>("comboBox")->isEnabled());
}

void TestUpdateSafety::disconnectAsksFirst_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("stop");
    QTest::newRow("table, No: goes on") << Kind::Table << false;
    QTest::newRow("table, Yes: stopped") << Kind::Table << true;
    QTest::newRow("BMU firmware, No: goes on") << Kind::BmuFirmware << false;
    QTest::newRow("BMU firmware, Yes: stopped") << Kind::BmuFirmware << true;
}

void TestUpdateSafety::disconnectAsksFirst()
{
    QFETCH(Kind, kind);
    QFETCH(bool, stop);

    SimServer sim(slowReplies());
    QVERIFY(sim.listen());
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));
    const QByteArray bytes = startTransfer(kind);
    QVERIFY(!bytes.isEmpty());
    UpdateTransfer *transfer = m_window->updateTransfer();
    QTRY_VERIFY_WITH_TIMEOUT(transfer->packetIndex() >= 1, 5000);

    auto *connectButton = child<QPushButton>("Btn_ConnectTCP");
    QCOMPARE(connectButton->text(), QStringLiteral("Disconnect"));
    QVERIFY(connectButton->isEnabled());
    m_window->stopAnswer = stop;
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QCOMPARE(m_window->asked, 1);
    if (!stop) {
        QVERIFY(m_window->link()->isConnected());
        QVERIFY(transfer->isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(sim.device().lastImage(imageKind(kind)), bytes, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(linesOf(updateBox()).last(), successLine(kind), 10000);
        return;
    }
    QVERIFY(!transfer->isRunning());
    QCOMPARE(connectButton->text(), QStringLiteral("Connect"));
    QCOMPARE(linesOf(updateBox()).last(), QStringLiteral("The transfer was stopped before it ended."));
    QTRY_VERIFY(!m_window->link()->isConnected());
    QVERIFY(child<QPushButton>("Btn_Refresh")->isEnabled());
    QVERIFY(sim.device().lastImage(imageKind(kind)).isEmpty());
}

void TestUpdateSafety::closingAsksFirst_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("No: the window stays") << false;
    QTest::newRow("Yes: the window closes") << true;
}

void TestUpdateSafety::closingAsksFirst()
{
    QFETCH(bool, stop);

    SimServer sim(slowReplies());
    QVERIFY(sim.listen());
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));
    QVERIFY(!startTransfer(Kind::BmsFirmware).isEmpty());
    m_window->stopAnswer = stop;
    QCOMPARE(m_window->close(), stop);
    QCOMPARE(m_window->asked, 1);
    QCOMPARE(m_window->isVisible(), !stop);
    QCOMPARE(m_window->updateTransfer()->isRunning(), !stop);

    // Without a transfer the window closes without a question.
    if (!stop) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->updateTransfer()->isRunning(), 20000);
        QVERIFY(m_window->close());
        QCOMPARE(m_window->asked, 1);
    }
}

void TestUpdateSafety::theQuestionDefaultsToNo()
{
    SimServer sim(slowReplies());
    QVERIFY(sim.listen());
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));
    QVERIFY(!startTransfer(Kind::Table).isEmpty());
    m_window->realQuestion = true;
    DefaultAnswer answer;
    QVERIFY(!m_window->close());
    QCOMPARE(answer.text,
             QStringLiteral("A transfer to the battery is running. Stopping now leaves it with part "
                            "of an image. Stop anyway?"));
    QCOMPARE(answer.defaultButton, QStringLiteral("No"));
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->updateTransfer()->isRunning());
}

// A download pressed during a transfer runs beside it; when the
// transfer ends it gives back only its own hold: the download still holds
// the commands.
void TestUpdateSafety::downloadStaysFreeAndKeepsItsHold()
{
    // An FTP server that takes the connection and never says a word: the
    // download stays busy until its watchdog.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    {
        const std::unique_ptr<QSettings> settings = openUserSettings();
        settings->beginGroup("server");
        settings->setValue("host", "127.0.0.1");
        settings->setValue("port", silent.serverPort());
        settings->setValue("user", "service");
        // As an earlier version left it: the shipped password is not sent
        // to a host of the user's own, and no keyring answers here.
        settings->setValue("password", "s1lent-pw");
        settings->endGroup();
    }

    SimServer sim(slowReplies());
    QVERIFY(sim.listen());
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));
    const QByteArray bytes = startTransfer(Kind::BmsFirmware, 4000);
    QVERIFY(!bytes.isEmpty());
    UpdateTransfer *transfer = m_window->updateTransfer();
    QVERIFY(transfer->isRunning());

    auto *download = child<QPushButton>("BtnDownloadFWfile");
    QVERIFY(download->isEnabled());
    QTest::mouseClick(download, Qt::LeftButton);
    // The login waits for the keyring's answer (none here) first.
    QTRY_VERIFY(!download->isEnabled());
    QVERIFY(transfer->isRunning());

    QTRY_COMPARE_WITH_TIMEOUT(sim.device().lastImage(SimDevice::ImageKind::BmsFirmware), bytes, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!transfer->isRunning(), 10000);
    QCOMPARE(linesOf(updateBox()).contains(successLine(Kind::BmsFirmware)), true);
    for (const QString &name : linkButtons()) {
        if (name != QLatin1String("Btn_PT_Update")) // usable beside other work, as ever
            QVERIFY2(!child<QPushButton>(qPrintable(name))->isEnabled(), qPrintable(name));
    }
    QVERIFY(!download->isEnabled());
}

// After a download the firmware progress bar starts from 0 again, as after
// any change of the selector.
void TestUpdateSafety::progressStartsAnewAfterADownload()
{
    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));
    const QByteArray bytes = startTransfer(Kind::BmuFirmware);
    QVERIFY(!bytes.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->updateTransfer()->isRunning(), 20000);
    auto *bar = child<QProgressBar>("progressBarFW");
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->value() > 0);

    emit m_window->firmwareDownload()->filesArrived();
    QCOMPARE(bar->value(), 0);
}

// The new-table label is set at every evaluation: a system (or another
// model) with no table on disk shows V0.0 and is never told its table is the
// latest.
void TestUpdateSafety::tableLabelIsSetAnew()
{
    const QByteArray table = tableBytes(1, 5);
    QVERIFY(writeDataFile("RXA-TAB-2-1.5.bin", tableFile(table, fileCrcText(table))));
    m_window->session()->takeSystemInfo(systemOf({}));
    auto *label = child<QLabel>("label_PT_New");
    QCOMPARE(label->text(), QStringLiteral("V1.5"));
    QCOMPARE(linesOf(updateBox()).last(), QStringLiteral("Load parameter table data successfully."));

    // An LV system (RYA): no table of its model on disk.
    Running lv;
    lv.hv = false;
    m_window->session()->takeSystemInfo(systemOf(lv));
    QCOMPARE(label->text(), QStringLiteral("V0.0"));
    QCOMPARE(linesOf(updateBox()).last(),
             QStringLiteral("Please download the parameter table file firstly."));
    QVERIFY(!updateBox()->toPlainText().contains("The parameter table has been latest."));
}

QTEST_MAIN(TestUpdateSafety)
#include "tst_updatesafety.moc"
