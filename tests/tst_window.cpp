// The window's own part of connecting and refreshing, against a scripted BMU
// on 127.0.0.1 inside the test: the Connect/Disconnect button and its boxes,
// the buttons while a refresh runs and when its guard runs out, the overview
// filled from the two replies, and replies that nobody asked for. The
// window runs at the tests' pace except where a test checks the BMU's own.
#include "app/mainwindow.h"
#include "fastwindow.h"
#include "goldenframes.h"
#include "link/bmulink.h"
#include "link/hexcommand.h"
#include "live/overviewtext.h"
#include "live/refreshexchange.h"
#include "livetestsupport.h"

#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using TestBmu::readReply;
using TestTiming::limit;
using TestTiming::span;

namespace {
const QByteArray FirstRequest = hexTextToBytes(Frames::RefreshFirst);
const QByteArray SecondRequest = hexTextToBytes(Frames::RefreshSecond);
} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectReports_data();
    void connectReports();
    void refreshFillsTheOverview();
    void refreshTwiceKeepsTheButtonsGrey();
    void buttonsComeBackByGuard_data();
    void buttonsComeBackByGuard();
    void unaskedReplyChangesNothing();
    void disconnectStaysDisconnected();
    void serverCloseReconnects();

private:
    template <typename T = QWidget> T *child(const char *name) { return m_window->findChild<T *>(name); }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }
    BmuLink *link() { return m_window->link(); }
    // Clicks Connect, closes the box, and waits until the BMU has the connection.
    void connectToBmu();
    // A new window pointed at the scripted BMU; fast: at the tests' pace,
    // otherwise with the waits the program runs on.
    void openWindow(bool fast);

    LiveTest::ScriptedBmu *m_bmu = nullptr;
    MainWindow *m_window = nullptr;
    LiveTest::BoxCloser *m_boxes = nullptr;
};

void TestWindow::init()
{
    m_bmu = new LiveTest::ScriptedBmu;
    QVERIFY(m_bmu->listen());
    openWindow(true);
    m_boxes = new LiveTest::BoxCloser;
}

void TestWindow::openWindow(bool fast)
{
    delete m_window;
    m_window = fast ? new TestTiming::FastWindow : new MainWindow;
    m_window->link()->setEndpoint("127.0.0.1", m_bmu->port());
}

void TestWindow::cleanup()
{
    delete m_window;
    delete m_boxes;
    delete m_bmu;
    m_window = nullptr;
}

void TestWindow::connectToBmu()
{
    QTest::mouseClick(button("Btn_ConnectTCP"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_bmu->connections, 1, 3000);
    QCOMPARE(m_boxes->texts, QStringList{"Connection successfully!"});
    QCOMPARE(button("Btn_ConnectTCP")->text(), QString("Disconnect"));
}

void TestWindow::connectReports_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("buttonText");
    QTest::newRow("BMU listening") << true << "Connection successfully!"
                                   << "Disconnect";
    QTest::newRow("port refused") << false << "Connection failed!"
                                  << "Connect";
}

void TestWindow::connectReports()
{
    QFETCH(bool, listening);
    QFETCH(QString, message);
    QFETCH(QString, buttonText);
    if (!listening) {
        // a loopback port nobody listens on
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        link()->setEndpoint("127.0.0.1", port);
    }
    QTest::mouseClick(button("Btn_ConnectTCP"), Qt::LeftButton);
    QCOMPARE(m_boxes->texts, QStringList{message});
    QCOMPARE(m_boxes->titles, QStringList{"information"});
    QCOMPARE(m_boxes->cancelIsDefault, QList<bool>{true});
    QCOMPARE(m_boxes->okAndCancel, QList<bool>{true});
    QCOMPARE(button("Btn_ConnectTCP")->text(), buttonText);
    QCOMPARE(link()->isConnected(), listening);
}

void TestWindow::refreshFillsTheOverview()
{
    const QByteArray first = readReply(102, 0x10);
    const QByteArray second = readReply(25, 0x80);
    m_bmu->handler = [&](const QByteArray &r) { return TestBmu::refreshAnswer(r, first, second); };
    connectToBmu();
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(button("Btn_Refresh"), Qt::LeftButton);
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QVERIFY(button("Btn_ConnectTCP")->isEnabled());

    // The overview shows the 81-byte block: 41 bytes of the first reply, then
    // the 40 register bytes of the second (values up to its last registers).
    const QByteArray block = first.left(41) + second.mid(3, 40);
    const OverviewText::LiveValues shown = OverviewText::liveValues(block);
    QTRY_COMPARE(child<QLabel>("label_Soc")->text(), shown.socText);
    QCOMPARE(child<QLabel>("label_ThresholdVersion")->text(), shown.tableVersion);
    QCOMPARE(child<QLabel>("label_PVoltage")->text(), shown.outputText);
    QVERIFY(shown.outputText != OverviewText::liveValues(block.left(73)).outputText);
    QCOMPARE(m_window->systemInfo().block, block);
    // The guard gives the buttons back.
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button("Btn_Refresh")->isEnabled(), limit(5000));
    QVERIFY(!m_window->refreshExchange()->isGuarding());
}

void TestWindow::refreshTwiceKeepsTheButtonsGrey()
{
    // The second click must land within the step to the second read: the
    // BMU's 500 ms leave room for that on a busy machine.
    openWindow(false);
    connectToBmu();
    if (QTest::currentTestFailed())
        return;
    m_window->on_Btn_Refresh_clicked();
    QTRY_COMPARE(m_bmu->requests.size(), 1);
    m_window->enableButtons();
    m_window->on_Btn_Refresh_clicked(); // within the 500 ms
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QVERIFY(m_window->refreshExchange()->isGuarding());
    QTRY_COMPARE_WITH_TIMEOUT(m_bmu->requests.size(), 2, 3000);
    QCOMPARE(m_bmu->requests, (QList<QByteArray>{FirstRequest, SecondRequest}));
}

void TestWindow::buttonsComeBackByGuard_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("bmuPace");
    // The window as the program builds it: the guard is the BMU's 3 s.
    QTest::newRow("connected, BMU silent, the BMU's pace") << true << true;
    QTest::newRow("not connected, nothing written") << false << false;
}

void TestWindow::buttonsComeBackByGuard()
{
    QFETCH(bool, connected);
    QFETCH(bool, bmuPace);
    if (bmuPace)
        openWindow(false);
    const double pace = bmuPace ? 1.0 : TestTiming::Fast;
    if (connected)
        connectToBmu();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(button("Btn_Refresh"), Qt::LeftButton);
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QCOMPARE(m_window->refreshExchange()->isPacing(), connected);
    QTest::qWait(span(2500, pace));
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button("Btn_Refresh")->isEnabled(), span(3000, pace));
    QVERIFY(!m_window->refreshExchange()->isGuarding());
    QVERIFY(button("Btn_HistoryInfo")->isEnabled());
    QVERIFY(child("comboBox")->isEnabled());
}

// A reply that answers no request (none is outstanding) reaches no exchange:
// nothing is shown, nothing is sent, the buttons stay as they are.
void TestWindow::unaskedReplyChangesNothing()
{
    connectToBmu();
    if (QTest::currentTestFailed())
        return;
    m_window->disableButtons();
    QSignalSpy frames(link(), &BmuLink::frameReceived);
    m_bmu->send(readReply(102, 0x33));
    QVERIFY(frames.wait(3000));
    QTest::qWait(100);
    QVERIFY(!m_window->systemInfo().isValid());
    QCOMPARE(child<QLabel>("label_SN")->text(), QString());
    QVERIFY(m_bmu->requests.isEmpty());
    QVERIFY(!button("Btn_Refresh")->isEnabled());
}

void TestWindow::disconnectStaysDisconnected()
{
    connectToBmu();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(button("Btn_ConnectTCP"), Qt::LeftButton);
    QCOMPARE(button("Btn_ConnectTCP")->text(), QString("Connect"));
    QTRY_COMPARE(m_bmu->client()->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(500);
    QCOMPARE(m_bmu->connections, 1);
    QCOMPARE(button("Btn_ConnectTCP")->text(), QString("Connect"));
    QVERIFY(!link()->isConnected());
    QCOMPARE(m_boxes->texts.size(), 1); // no box for a closed connection

    // and Connect works again
    QTest::mouseClick(button("Btn_ConnectTCP"), Qt::LeftButton);
    QTRY_COMPARE(m_bmu->connections, 2);
    QCOMPARE(button("Btn_ConnectTCP")->text(), QString("Disconnect"));
}

void TestWindow::serverCloseReconnects()
{
    connectToBmu();
    if (QTest::currentTestFailed())
        return;
    m_bmu->client()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_bmu->connections, 2, 5000);
    QTRY_COMPARE(button("Btn_ConnectTCP")->text(), QString("Disconnect"));
    QVERIFY(link()->isConnected());
    QCOMPARE(m_boxes->texts.size(), 1);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
