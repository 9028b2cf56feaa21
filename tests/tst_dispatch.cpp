// Connect/Disconnect, the refresh sequence and the routing of replies, timer
// ticks and guard ticks, against a fake BMU listening on 127.0.0.1 inside the
// test. The window's endpoint is set to it before anything connects.
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "link/hexcommand.h"
#include "live/overviewtext.h"
#include "livetestsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// The two requests a refresh sends, in order, as hex text. FakeBmu keys its replies by
// hexTextToBytes of these strings, so they must match the link's bytes exactly or the fake stays
// silent.
const QString FirstRequest = "01 03 00 00 00 66 C5 E0";
const QString SecondRequest = "01 03 05 00 00 19 84 CC";

// A read reply of n registers whose bytes count up from seed.
QByteArray readReply(int registers, int seed)
{
    // The reply is built as address byte, function byte and a one-byte count of data bytes
    // (registers * 2), then the data, then the CRC from withCrc. For example, readReply(25, 0x80)
    // gives 3 + 50 data bytes (0x80 to 0xB1) + CRC.
    QByteArray frame;
    frame.append(char(0x01));
    frame.append(char(0x03));
    // 102 registers give a count of 204, which still fits the byte once read as unsigned.
    frame.append(char(registers * 2));
    for (int i = 0; i < registers * 2; ++i)
        frame.append(char((seed + i) & 0xFF));
    return LiveTest::withCrc(frame);
}

// The BMU's side: records each request (with the time it arrived) and answers
// those it has a reply for.
class FakeBmu : public QObject
{
public:
    // Each accepted socket is counted and becomes m_client, the latest replacing the one before.
    // Every socket feeds onRequestBytes, and they all share m_pending. The clock starts here, so
    // arrivals are milliseconds since the fake was made.
    FakeBmu()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several queued connections, so the loop
            // drains them all.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                m_client = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRequestBytes(s); });
            }
        });
        m_clock.start();
    }
    // Port 0 lets the system choose a free port; port() reads the chosen one after listen
    // succeeds.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *client() const { return m_client; }
    // The reply goes out on every arrival of exactly these bytes, not just once. A request that
    // came before answer() was called is not answered afterwards.
    void answer(const QString &request, const QByteArray &reply)
    {
        m_replies.insert(hexTextToBytes(request), reply);
    }
    // Writes to the latest connection, so it needs connectToBmu first; before any connection
    // m_client is null. flush pushes the bytes out now rather than on a later turn of the loop.
    void send(const QByteArray &bytes)
    {
        m_client->write(bytes);
        m_client->flush();
    }

    // Public so tests read them directly. requests and arrivals are parallel: the same index is
    // the same frame.
    int connections = 0;
    QList<QByteArray> requests;
    QList<qint64> arrivals;

private:
    // TCP may split or join frames, so bytes collect in m_pending and whole frames are cut off its
    // front. Read frames are 8 bytes. For a write (function byte 0x10) the count byte at index 6
    // sets the length: count 8 gives 9 + 8 = 17 bytes.
    void onRequestBytes(QTcpSocket *s)
    {
        m_pending += s->readAll();
        // read requests are 8 bytes, write requests 9 + byte count
        while (m_pending.size() >= 8) {
            int length = 8;
            if (quint8(m_pending[1]) == 0x10)
                length = m_pending.size() >= 7 ? 9 + quint8(m_pending[6]) : 1 << 20;
            // An incomplete frame stays in m_pending and is finished by the next readyRead.
            if (m_pending.size() < length)
                break;
            const QByteArray request = m_pending.left(length);
            m_pending.remove(0, length);
            requests << request;
            arrivals << m_clock.elapsed();
            // Only an exact byte match is answered; other requests are recorded and left
            // unanswered, which is how the tests get a silent BMU.
            if (m_replies.contains(request))
                send(m_replies.value(request));
        }
    }

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QByteArray m_pending;
    QHash<QByteArray, QByteArray> m_replies;
    QElapsedTimer m_clock;
};

// Closes every message box the window opens and remembers what it said.
class BoxCloser : public QObject
{
public:
    // QMessageBox::exec runs its own nested event loop, and this 10 ms timer keeps firing inside
    // it, so every box gets closed. Widgets that are not message boxes are ignored. Each box's
    // text, title, whether Cancel is the default and whether its buttons are exactly Ok and Cancel
    // go into the parallel lists below.
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            texts << box->text();
            titles << box->windowTitle();
            cancelIsDefault << (box->defaultButton() == box->button(QMessageBox::Cancel));
            okAndCancel << (box->standardButtons() == (QMessageBox::Ok | QMessageBox::Cancel));
            // Ending the box with Cancel returns control to the code that opened it, so a click
            // that shows a box comes back to the test.
            box->done(QMessageBox::Cancel);
        });
        m_timer.start(10);
    }
    QStringList texts;
    QStringList titles;
    QList<bool> cancelIsDefault;
    QList<bool> okAndCancel;

private:
    QTimer m_timer;
};

} // namespace

// init and cleanup give every test function, and every data row, a fresh fake BMU, window and box
// closer.
class TestDispatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectReports_data();
    void connectReports();
    void refreshReadsBothBlocks();
    void unfinishedRefreshLeavesNoBytes();
    void firstBlockTwiceBeforeTheTick();
    void refreshTwiceSendsNothingNew();
    void buttonsComeBackByGuard_data();
    void buttonsComeBackByGuard();
    void guardTicks_data();
    void guardTicks();
    void framesRoutedByState_data();
    void framesRoutedByState();
    void ticksRoutedByState_data();
    void ticksRoutedByState();
    void disconnectStaysDisconnected();
    void serverCloseReconnects();

private:
    // Finds a widget by object name; it returns null if the window has none of that name and type.
    template <typename T = QWidget> T *child(const char *name) { return m_window->findChild<T *>(name); }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }
    BmuLink *link() { return m_window->link(); }
    // Clicks Connect, closes the box, and waits until the BMU has the connection.
    void connectToBmu();

    FakeBmu *m_bmu = nullptr;
    MainWindow *m_window = nullptr;
    BoxCloser *m_boxes = nullptr;
};

// The fake must listen before the window is made, because its chosen port is what the window's
// endpoint is set to, and that happens before any connect.
void TestDispatch::init()
{
    m_bmu = new FakeBmu;
    QVERIFY(m_bmu->listen());
    m_window = new MainWindow;
    m_window->link()->setEndpoint("127.0.0.1", m_bmu->port());
    m_boxes = new BoxCloser;
}

void TestDispatch::cleanup()
{
    // The window goes first, then the closer and the fake. Only m_window is reset; the other
    // pointers are replaced by the next init.
    delete m_window;
    delete m_boxes;
    delete m_bmu;
    m_window = nullptr;
}

// The click returns only after the closer has ended the connect box, so the box text can be
// compared at once. Because QCOMPARE returns only from this helper, callers check
// currentTestFailed afterwards.
void TestDispatch::connectToBmu()
{
    QTest::mouseClick(button("Btn_ConnectTCP"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_bmu->connections, 1, 3000);
    QCOMPARE(m_boxes->texts, QStringList{"Connection successfully!"});
    QCOMPARE(button("Btn_ConnectTCP")->text(), QString("Disconnect"));
}

void TestDispatch::connectReports_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("buttonText");
    QTest::newRow("BMU listening") << true << "Connection successfully!"
                                   << "Disconnect";
    QTest::newRow("port refused") << false << "Connection failed!"
                                  << "Connect";
}

// The refused case picks its port by opening a listener on a system-chosen port and closing it at
// once. All box checks run straight after the click, because the click returns only once the box
// is closed.
void TestDispatch::connectReports()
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

// Only the first reply is registered before the refresh. The second is registered after the first
// arrives, so the fake answers the second request when the step tick sends it. Refresh is disabled
// while Connect stays usable.
void TestDispatch::refreshReadsBothBlocks()
{
    const QByteArray first = readReply(102, 0x10);
    const QByteArray second = readReply(25, 0x80);
    m_bmu->answer(FirstRequest, first);
    connectToBmu();
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(button("Btn_Refresh"), Qt::LeftButton);
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QVERIFY(button("Btn_ConnectTCP")->isEnabled());

    // The first block arrives and only its first 41 bytes are kept.
    QTRY_COMPARE(link()->rxFrame, first);
    QCOMPARE(link()->expectedReply, 1);
    QCOMPARE(link()->sysInfoBuffer.data(), first.left(41));

    // Half a second after the first request the second goes out.
    m_bmu->answer(SecondRequest, second);
    QTRY_VERIFY_WITH_TIMEOUT(m_bmu->requests.size() >= 2, 3000);
    QCOMPARE(m_bmu->requests[0], hexTextToBytes(FirstRequest));
    QCOMPARE(m_bmu->requests[1], hexTextToBytes(SecondRequest));
    // The gap is measured on the fake's clock. A tick about 500 ms after the first request falls
    // inside 450 to 2500 ms, which leaves room for a slow machine.
    const qint64 gap = m_bmu->arrivals[1] - m_bmu->arrivals[0];
    QVERIFY2(gap >= 450 && gap < 2500, qPrintable(QString::number(gap)));

    // The second block reaches the state-2 branch; the step timer is done.
    QTRY_COMPARE(link()->rxFrame.left(3), second.left(3));
    QVERIFY(!link()->stepTimer.isActive());
    // The overview shows the 81-byte block: 41 bytes of the first reply, then
    // the 40 register bytes of the second (values up to its last registers).
    const QByteArray block = first.left(41) + second.mid(3, 40);
    // The first reply's 41 bytes plus 40 register bytes of the second, which start after its 3
    // header bytes: 41 + 40 = 81.
    QCOMPARE(block.size(), 81);
    const OverviewText::LiveValues shown = OverviewText::liveValues(block);
    QCOMPARE(child<QLabel>("label_Soc")->text(), shown.socText);
    QCOMPARE(child<QLabel>("label_ThresholdVersion")->text(), shown.tableVersion);
    QCOMPARE(child<QLabel>("label_PVoltage")->text(), shown.outputText);
    // The output text of a 73-byte block differs, so the label can only match if the last 8 bytes,
    // taken from the second reply, were used.
    QVERIFY(shown.outputText != OverviewText::liveValues(block.left(73)).outputText);
    // The guard gives the buttons back after 3 s.
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    // The guard runs 3 s, and the 5 s wait leaves it room.
    QTRY_VERIFY_WITH_TIMEOUT(button("Btn_Refresh")->isEnabled(), 5000);
    QVERIFY(!link()->guardTimer.isActive());
}

// Only the first request is answered, so the second goes out and is never answered. Then the step
// timer stops and the buffer keeps its 41 bytes.
void TestDispatch::unfinishedRefreshLeavesNoBytes()
{
    // The BMU answers only the first request: the block stays at 41 bytes.
    const QByteArray first = readReply(102, 0x20);
    m_bmu->answer(FirstRequest, first);
    connectToBmu();
    if (QTest::currentTestFailed())
        return;

    // Calls the slot directly, as the click would.
    m_window->on_Btn_Refresh_clicked();
    QTRY_VERIFY_WITH_TIMEOUT(m_bmu->requests.size() == 2, 3000);
    QCOMPARE(link()->sysInfoBuffer.data(), first.left(41));
    QVERIFY(!link()->stepTimer.isActive());

    // The next refresh assembles its block from nothing.
    const QByteArray again = readReply(102, 0x40);
    m_bmu->answer(FirstRequest, again);
    m_window->on_Btn_Refresh_clicked();
    // The second refresh's buffer holds only its own 41 bytes, not 82, so a new refresh starts
    // from an empty buffer.
    QTRY_COMPARE(link()->rxFrame, again);
    QCOMPARE(link()->sysInfoBuffer.data(), again.left(41));
}

// Each valid frame in state 1 is appended: two before the tick leave 82 bytes
// in front of the second block, also when one delivery brings both.
void TestDispatch::firstBlockTwiceBeforeTheTick()
{
    // expectedReply is set by hand, with no refresh and no step timer. Both frames are written in
    // one go, so they may arrive in one read; rxFrame ends as the last frame, b.
    connectToBmu();
    if (QTest::currentTestFailed())
        return;
    link()->expectedReply = 1;
    const QByteArray a = readReply(102, 0x01);
    const QByteArray b = readReply(102, 0x60);
    m_bmu->send(a + b);
    QTRY_COMPARE(link()->rxFrame, b);
    QCOMPARE(link()->sysInfoBuffer.data(), a.left(41) + b.left(41));
    QCOMPARE(link()->expectedReply, 1);
}

void TestDispatch::refreshTwiceSendsNothingNew()
{
    connectToBmu();
    if (QTest::currentTestFailed())
        return;
    m_window->on_Btn_Refresh_clicked();
    QTRY_COMPARE(m_bmu->requests.size(), 1);
    // The refresh must overwrite this value; reading 1 afterwards shows the second call reset the
    // counter. enableButtons lets the second click through, as a user could.
    link()->stepCounter = 7;
    m_window->enableButtons();
    // The second refresh restarts the guard at 3000 ms, but the request count stays at 1 until the
    // running refresh's tick sends the second request.
    m_window->on_Btn_Refresh_clicked(); // within the 500 ms
    QCOMPARE(link()->stepCounter, 1);
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QVERIFY(link()->guardTimer.isActive());
    QCOMPARE(link()->guardTimer.interval(), 3000);
    QCOMPARE(link()->expectedReply, 1);

    // The one running refresh goes on: one tick, one second request, no more.
    QTRY_COMPARE_WITH_TIMEOUT(m_bmu->requests.size(), 2, 3000);
    // 700 ms more is longer than one step, so a second running refresh would show as a third
    // request.
    QTest::qWait(700);
    QCOMPARE(m_bmu->requests.size(), 2);
    QCOMPARE(m_bmu->requests[1], hexTextToBytes(SecondRequest));
    QCOMPARE(link()->expectedReply, 2);
}

void TestDispatch::buttonsComeBackByGuard_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected, BMU silent") << true;
    QTest::newRow("not connected, nothing written") << false;
}

// The step timer runs only when connected, yet busyOperation is 1 either way. So the 3 s guard
// alone must give the buttons back: within 6 s, including History and the combo box.
void TestDispatch::buttonsComeBackByGuard()
{
    QFETCH(bool, connected);
    if (connected)
        connectToBmu();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(button("Btn_Refresh"), Qt::LeftButton);
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QCOMPARE(link()->stepTimer.isActive(), connected);
    QCOMPARE(link()->busyOperation, 1);
    QTRY_VERIFY_WITH_TIMEOUT(button("Btn_Refresh")->isEnabled(), 6000);
    QVERIFY(!link()->guardTimer.isActive());
    QVERIFY(button("Btn_HistoryInfo")->isEnabled());
    QVERIFY(child("comboBox")->isEnabled());
}

void TestDispatch::guardTicks_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("givesButtonsBack");
    QTest::newRow("1 refresh") << 1 << true;
    QTest::newRow("5 history read") << 5 << true;
    QTest::newRow("7 BMS data read") << 7 << true;
    QTest::newRow("16 data-folder check") << 16 << false;
    QTest::newRow("0 nothing") << 0 << false;
}

// A 20 ms guard makes the first tick come quickly. Operations 1, 5 and 7 re-enable the buttons and
// stop the guard; 16 and 0 leave them disabled and the guard running. The guard is stopped at the
// end so it does not tick into the next row.
void TestDispatch::guardTicks()
{
    QFETCH(int, operation);
    QFETCH(bool, givesButtonsBack);
    m_window->disableButtons();
    link()->busyOperation = operation;
    QSignalSpy ticks(&link()->guardTimer, &QTimer::timeout);
    link()->guardTimer.start(20);
    QVERIFY(ticks.wait(2000));
    QCOMPARE(button("BtnSetup")->isEnabled(), givesButtonsBack);
    QCOMPARE(link()->guardTimer.isActive(), !givesButtonsBack);
    link()->guardTimer.stop();
}

void TestDispatch::framesRoutedByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("kept");
    QTest::newRow("1 first block (kept)") << 1 << 41;
    QTest::newRow("0 nothing expected") << 0 << 0;
    QTest::newRow("11 unused") << 11 << 0;
    QTest::newRow("12 unused") << 12 << 0;
    QTest::newRow("15 unused") << 15 << 0;
    QTest::newRow("16 unused") << 16 << 0;
    QTest::newRow("21 above the table") << 21 << 0;
}

// A frame is kept only in state 1, where its first 41 bytes go into the buffer. No state sends a
// request in answer to a frame. onTimeout is then called directly to see what one tick does in the
// same state.
void TestDispatch::framesRoutedByState()
{
    QFETCH(int, state);
    QFETCH(int, kept);
    connectToBmu();
    if (QTest::currentTestFailed())
        return;
    m_window->disableButtons();
    link()->expectedReply = state;
    const QByteArray frame = readReply(102, state);
    m_bmu->send(frame);
    QTRY_COMPARE(link()->rxFrame, frame);
    QCOMPARE(link()->sysInfoBuffer.data().size(), kept);
    QCOMPARE(link()->expectedReply, state);
    QVERIFY(!link()->stepTimer.isActive());
    QVERIFY(!button("Btn_Refresh")->isEnabled());
    QVERIFY(m_bmu->requests.isEmpty()); // nothing was sent in answer

    // A tick in these states does nothing either (state 1 moves on to state 2).
    m_window->onTimeout();
    // State 1 moves on to 2; in every other state, 100 ms of quiet show the tick sent nothing.
    if (state == 1) {
        QCOMPARE(link()->expectedReply, 2);
    } else {
        QCOMPARE(link()->expectedReply, state);
        QTest::qWait(100);
        QVERIFY(m_bmu->requests.isEmpty());
    }
}

void TestDispatch::ticksRoutedByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("nextState");
    QTest::addColumn<bool>("givesButtonsBack");
    QTest::newRow("1 moves on to the second block") << 1 << 2 << false;
    QTest::newRow("2 second block never came") << 2 << 2 << true;
    QTest::newRow("0 nothing expected") << 0 << 0 << false;
    QTest::newRow("11 unused") << 11 << 11 << false;
    QTest::newRow("15 unused") << 15 << 15 << false;
    QTest::newRow("21 above the table") << 21 << 21 << false;
}

// No connection is needed: with stepCounter 1, a tick only changes state and buttons. State 2
// means the second block never came, so its tick gives the buttons back; states 0, 11, 15 and 21
// stay as they are and keep the buttons disabled.
void TestDispatch::ticksRoutedByState()
{
    QFETCH(int, state);
    QFETCH(int, nextState);
    QFETCH(bool, givesButtonsBack);
    m_window->disableButtons();
    link()->expectedReply = state;
    link()->stepCounter = 1;
    m_window->onTimeout();
    QCOMPARE(link()->expectedReply, nextState);
    QCOMPARE(button("Btn_Refresh")->isEnabled(), givesButtonsBack);
}

// The fake's socket must reach UnconnectedState, and 500 ms more show no reconnect. The single box
// is the one from connecting; closing shows none. A second Connect must make connection 2.
void TestDispatch::disconnectStaysDisconnected()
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

// A close from the fake's side brings a new connection. The button stays Disconnect and no box is
// added.
void TestDispatch::serverCloseReconnects()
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

QTEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
